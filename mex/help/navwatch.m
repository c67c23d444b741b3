%NAVWATCH  The navigation unit's (IMU's) latest record in MATLAB.
%   Listens to the IMU's 56-byte records on the multicast group 224.0.0.1, port 55555
%   (fixed), keeps the latest one and hands it over once, as the fields of a struct.
%
%   navwatch(COMMAND, ...) runs one command, given by name (char or string, any case) or
%   by its code (any numeric class). An unknown name is an error (navwatch:unknownCommand)
%   that lists the names; an unknown code does nothing.
%
%   Code  Command  Call
%    0    STOP     navwatch('STOP')
%    1    START    navwatch('START')
%    2    TIME     [status, rec] = navwatch('TIME', rec)
%    -    SET_INTERFACE  navwatch('SET_INTERFACE', 'eth1')  the card to join on (by name only)
%    -    QUIET    navwatch('QUIET'), navwatch('QUIET', false)  only warnings printed, or all
%                  again; q = navwatch('QUIET', ...) the setting before (by name only)
%   Any other code does nothing.
%
%   TIME  Input: a struct with at least 11 fields; fields 1 to 11 of element 1 are filled
%         by position, whatever their names, later fields are kept:
%            1 hasFix (uint8)        2 isStable (uint8)
%            3 gpstime (uint64)      4 startticks (uint64)    5 systimenanos (uint64)
%            6 yaw   7 pitch   8 roll                        (single)
%            9 latitude   10 longitude   11 elevation         (single)
%         Values are passed through as the unit sends them.
%   status (double): 0 = a new record is in rec (its values are also printed as one line);
%         1 = nothing new since the last report (rec comes back unchanged);
%         2 = nothing new for 5000 calls in a row: time-out, "Timeout" is printed. Once a
%         record has arrived since loading, a time-out also ends the listener: START again.
%   Before START and after STOP, TIME returns nothing.
%   START opens the socket ("Port open now"). START while the listener runs (after a
%   time-out too) stops it first, as STOP does with its lines, then starts a new one.
%   SET_INTERFACE names the card the next START joins the group on: its name ('eth1') or
%   one of its IPv4 addresses; '' leaves it to the routing table (the default). A card
%   that is not there or has no IPv4 address is navwatch:badInterface, at SET_INTERFACE
%   and again at START. START says on which card it joined (docs/addresses.md).
%   STOP ends the listener within about a second.
%   Errors: a struct with fewer than 11 fields or no element, or an input of another
%   class, raise an error before anything changes.
%
%   Example:
%     addpath('build/mex')
%     rec = struct('hasFix',0,'isStable',0,'gpstime',0,'startticks',0,'systimenanos',0, ...
%                  'yaw',0,'pitch',0,'roll',0,'lat',0,'lon',0,'elev',0);
%     navwatch('START');
%     [status, rec] = navwatch('TIME', rec);   % poll; status 0 means rec holds a new record
%     navwatch('STOP');
%
%   With PULSETAP_QUIET=1 set before the module loads, only warnings are printed (no
%   record line, no START or STOP lines; docs/messages.md).
%   navwatch('QUIET') does the same at run time, navwatch('QUIET', false) undoes it;
%   q = navwatch('QUIET', ...) returns the setting before the call.
%
%   See also pulsetap, examples/imu_monitor_loop.m in the repository.
%
%   Full reference: docs/navwatch.md, beside README.md: in the repository, in
%   share/doc/pulsetap/ of the install tree (/usr/share/doc/pulsetap/ from the Debian
%   package), and in the doc/ folder of the installed Octave package.

% Tests (pkg test pulsetap, or test navwatch): what a careless script passes. They never
% START: navwatch joins multicast, which belongs in a private network namespace.
%!shared s
%! clear navwatch
%! assert (exist ('navwatch'), 3);
%! s = struct ('hasFix', 0, 'isStable', 0, 'gpstime', 0, 'startticks', 0, 'systimenanos', 0, ...
%!             'yaw', 0, 'pitch', 0, 'roll', 0, 'lat', 0, 'lon', 0, 'elev', 0);

% The command code: never a command, least of all STOP; an unknown code does nothing.
%!error id=navwatch:noCommand navwatch ()
%!error id=navwatch:unknownCommand navwatch ('1')
%!error id=navwatch:badArgument navwatch ('QUIET', 2)
%!error <QUIET takes true or false \(1 or 0\), but the text "x" \(char or string\) was given> navwatch ('QUIET', 'x')
%!error id=navwatch:badInterface navwatch ('SET_INTERFACE', 'nosuch9')
%!error <no network interface named "nosuch9"> navwatch ('SET_INTERFACE', 'nosuch9')
%!error id=navwatch:argumentIndex navwatch ('SET_INTERFACE')
%!error id=navwatch:badArgument navwatch (true)
%!error id=navwatch:badArgument navwatch (false)
%!error id=navwatch:unsupportedClass navwatch (1 + 2i)
%!error id=navwatch:unsupportedClass navwatch ({0})
%!error id=navwatch:badArgument navwatch (struct ('code', 0))
%!error id=navwatch:unsupportedClass navwatch (@sin)
%!error id=navwatch:badArgument navwatch ([])
%!error id=navwatch:badArgument navwatch (NaN)
%!error id=navwatch:badArgument navwatch (-Inf)
%!error id=navwatch:badArgument navwatch (0.4)
%!error id=navwatch:badArgument navwatch (-1e10)

% With no listener, an unknown code and TIME return at once, whatever TIME is given.
%!test
%! navwatch (3); navwatch (-1); navwatch (int8 (3)); navwatch (2147483647);
%! navwatch (2, 5); navwatch (2); navwatch (2, struct ('a', 1, 'b', 2)); navwatch (2, s);
%! navwatch (0);
%! clear navwatch
