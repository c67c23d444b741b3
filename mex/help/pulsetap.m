%PULSETAP  Live radar packets into MATLAB (packet build).
%   Receives the eight-channel radar's 27840-byte packets (two PRIs of 6928 int16 samples,
%   a sequence number and a navigation block each) on the multicast group 224.0.0.10,
%   port 13251. A listener thread queues whole packets; each request below takes packets
%   from the queue and fills an array that you pass in and get back.
%
%   pulsetap(COMMAND, ...) runs one command, given by name (char or string, any case:
%   pulsetap('START'), pulsetap("get_uas_cip", cip)) or by its code (any numeric class).
%   An unknown name is an error (pulsetap:unknownCommand) that lists the names; an
%   unknown code does nothing.
%
%   Code  Command             Call
%    0    STOP                pulsetap('STOP')
%    1    START               pulsetap('START')
%    2    INIT_PRI_UAS        [status, pri] = pulsetap('INIT_PRI_UAS', zeros(6928, 1))
%    3    GET_UAS_CIP         [status, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', zeros(6928, 160, 'int16'))
%    4    INIT_PRI_WX         [status, pri] = pulsetap('INIT_PRI_WX', zeros(6928, 1))
%    5    GET_WX_CIP          [status, cip] = pulsetap('GET_WX_CIP', zeros(6928, 30, 'int16'))
%    6    SET_LISTENING_ADDR  pulsetap('SET_LISTENING_ADDR', "239.1.2.3")
%    7    START_FILE          pulsetap('START_FILE')    does nothing in this build
%    8    DEBUG               c = pulsetap('DEBUG')     prints "MEX: Debug #8", returns the counters
%    9    START_FILE_WX       pulsetap('START_FILE_WX') as START
%    -    SKIP_TO_LIVE        pulsetap('SKIP_TO_LIVE')  drops the backlog (by name only)
%    -    SET_INTERFACE       pulsetap('SET_INTERFACE', 'eth1')  the card to listen on (by name only)
%    -    QUIET               pulsetap('QUIET'), pulsetap('QUIET', false)  only warnings printed, or all
%                             again; q = pulsetap('QUIET', ...) the setting before (by name only)
%    -    LAST_CIP            info = pulsetap('LAST_CIP')  the last PRI or CIP delivered (by name only)
%   Any other code does nothing.
%
%   START listens on the current address (default 224.0.0.10; a multicast address
%   224.0.0.0/4 is joined, any other is bound as unicast) and port 13251. START while
%   running stops the running listener first. STOP ends the listener, drops the packets
%   still queued and prints "count: " with the UAS CIPs delivered since START.
%   SET_LISTENING_ADDR takes a string (MATLAB: "..."; Octave also takes '...' or "...")
%   and takes effect at the next START. It must be a dotted IPv4 address: a host name,
%   '999.1.1.1' or '127.0.0.1:13251' is refused at once, and so is a port after the
%   address (this build listens on port 13251 always).
%   SET_INTERFACE names the card the next START joins the group on: its name ('eth1') or
%   one of its IPv4 addresses; '' leaves it to the routing table (the default). A card
%   that is not there or has no IPv4 address is pulsetap:badInterface, at SET_INTERFACE
%   and again at START. START says on which card it joined (docs/addresses.md).
%
%   INIT_PRI_UAS  Input: double array of at least 6928 elements. The first call after
%                 loading drops 20 warm-up packets (the next CIP follows on from the last
%                 of them). Returns one PRI (6928 samples as double) in the first elements
%                 of the array.
%   GET_UAS_CIP   Input: int16 array of at least 1108480 elements (6928-by-160 gives one PRI
%                 per column). Takes the next 80 packets: 160 PRIs. yaw, el, lat, lon
%                 (single) come from the 20th packet of the CIP, also when an earlier
%                 call that gave up took it (NaN while it never came). Ask for all six
%                 outputs: with fewer the call fails at once and takes no packet.
%                 A break in the sequence numbers prints "discontinuity at: ..." and the CIP
%                 is still delivered.
%   INIT_PRI_WX   Input: double array of at least 6928 elements. Drops 30 packets, returns
%                 the first PRI of the next packet; the weather CIPs start with it.
%   GET_WX_CIP    Input: int16 array of at least 207840 elements (15 packets, 30 PRIs),
%                 cut from the continuous stream: consecutive CIPs join without a gap.
%   DEBUG         Returns a 1-by-1 struct of doubles that count since the last START:
%                 datagramsReceived, datagramsAccepted, droppedLength, droppedQueueFull,
%                 droppedNoMemory (no queue block could be had), droppedKernel,
%                 droppedReassembly, reassemblyTimeouts, droppedInterface
%                 (lost on the way: IP datagrams this network namespace could not put
%                 back together, all of its traffic, and frames the receiving interface
%                 dropped; NaN when unreadable), droppedSkipped, sequenceGaps,
%                 packetsMissing, queueLevel,
%                 queueHighWater, queueCapacity (the backlog bound), receiveBufferBytes,
%                 secondsSinceLastDatagram (Inf while none came since START),
%                 secondsBehind (the age of the oldest queued packet: how far behind live
%                 the next request is; 0 when the queue is empty), collecting (1 while the
%                 listener collects, 0 once it halted or stopped). They stay readable
%                 after STOP. Before any START all are 0 but secondsSinceLastDatagram,
%                 which is NaN. STOP prints one line on where packets were lost
%                 (socket, reassembly, interface, the way) when any was.
%   SKIP_TO_LIVE  Drops every packet queued (counted in droppedSkipped), the samples kept
%                 from an unfinished UAS CIP and the weather carry-over, and says on
%                 standard error how many it dropped and how old the oldest was. The next
%                 request takes only packets received after it (the first one reports the
%                 gap: "discontinuity at: ..."). The queue fills while MATLAB does other
%                 things (at the prompt, in a plot): secondsBehind says how far behind.
%                 After a halt (below) it also collects again on the same address.
%   LAST_CIP      Returns a 1-by-1 struct on the last PRI or CIP a request delivered with
%                 status 1 (a request that gives up leaves it as it was; STOP and START
%                 keep it): command, kind ('PRI' or 'CIP'), mode ('UAS' or 'weather'),
%                 packets (its samples came from), firstSequence, lastSequence, gaps
%                 (breaks in the numbering between its packets) and packetsMissing
%                 (numbers skipped there; a step back counts as a gap with none missing),
%                 firstReceived and lastReceived (POSIX seconds, UTC, of its first and last
%                 packet's arrival), timeSource ('batch steady clock': the stamp of the
%                 receive batch the packet came in, one clock read per batch of up to 32
%                 datagrams), secondsBehind (how long its last packet had waited when it
%                 was delivered) and fromKeptSamples (true: a GET_UAS_CIP that gave up
%                 began it). A whole CIP has gaps 0. Before any delivery command, kind and
%                 mode are '', the counts 0, the times NaN.
%
%   status (double): 1 = delivered; 0 = gave up after 5 s without a packet, with a line
%   on standard error saying so (the samples gathered so far stay with the module, and the
%   next GET_UAS_CIP completes the same CIP when its next packet follows on and no other
%   request took a packet meanwhile; else they are dropped, with a line saying how many;
%   unfilled weather samples are 0). Before START and after STOP, INIT_PRI_UAS returns its
%   input unchanged with status 0 and the other requests return nothing.
%   Backlog: the queue holds at most what half the memory available at START allows, or
%   PULSETAP_MAX_BACKLOG_MB megabytes (read at each START); START prints the bound. A
%   value below one UAS CIP's 80 packets is raised to 3, one above the memory available
%   lowered to it, each with a line. At the bound collection halts as on a full queue:
%   "(packetcollector) Error -- queue full."
%   Halted (full queue, failed receive): the requests hand out what was queued, then fail
%   at once with pulsetap:halted, saying why; SKIP_TO_LIVE (or STOP and START) collects
%   again. A queue block that cannot be mapped only drops packets (droppedNoMemory).
%   Errors: an array of the wrong class or too small, a missing input, or non-ASCII
%   address text raise an error (identifier pulsetap:<reason>) before any packet is taken.
%
%   Example:
%     addpath('build/mex/packet')
%     pulsetap('START');
%     [s, pri] = pulsetap('INIT_PRI_UAS', zeros(6928, 1));
%     cip = zeros(6928, 160, 'int16');
%     [s, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', cip);
%     rd = 20*log10(abs(fftshift(fft(double(cip), [], 2), 2)) + 1);   % range-Doppler
%     pulsetap('STOP');
%
%   Messages go to the process's standard output and error; with PULSETAP_QUIET=1 set
%   before the module loads only warnings are printed (docs/messages.md).
%   pulsetap('QUIET') does the same at run time, pulsetap('QUIET', false) undoes it;
%   q = pulsetap('QUIET', ...) returns the setting before the call. A
%   "discontinuity at" line right after a new START is the radar's count going on while
%   the module was stopped (the last number is kept across STOP). The stream build of this
%   module has the same name; keep only one build's folder on the path and use
%   "clear pulsetap" before switching. See also navwatch, examples/ in the repository.
%
%   Full reference: docs/pulsetap-packet.md, beside README.md: in the repository, in
%   share/doc/pulsetap/ of the install tree (/usr/share/doc/pulsetap/ from the Debian
%   package), and in the doc/ folder of the installed Octave package.

% Tests (pkg test pulsetap, or test pulsetap): what a careless script passes, on loopback
% only. They call the module beside this file; pkg test runs them in its folder.
%!shared INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP
%! [INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP] = deal (2, 3, 4, 5);
%! clear pulsetap
%! where = fileparts (which ('pulsetap'));
%! [~, folder] = fileparts (where);
%! assert (exist ('pulsetap'), 3);
%! assert (! strcmp (folder, 'stream'), 'these are the packet build''s tests, but %s holds the stream build', where);

% The command code: never a command, least of all STOP; an unknown code does nothing.
%!error id=pulsetap:noCommand pulsetap ()
%!error id=pulsetap:unknownCommand pulsetap ('1')
%!error id=pulsetap:badArgument pulsetap ('QUIET', 2)
%!error <QUIET takes true or false \(1 or 0\), but the text "x" \(char or string\) was given> pulsetap ('QUIET', 'x')
%!error id=pulsetap:badInterface pulsetap ('SET_INTERFACE', 'nosuch9')
%!error <no network interface named "nosuch9"> pulsetap ('SET_INTERFACE', 'nosuch9')
%!error id=pulsetap:argumentIndex pulsetap ('SET_INTERFACE')
%!error id=pulsetap:badArgument pulsetap (true)
%!error id=pulsetap:badArgument pulsetap (false)
%!error id=pulsetap:unsupportedClass pulsetap (1 + 2i)
%!error id=pulsetap:unsupportedClass pulsetap ({0})
%!error id=pulsetap:badArgument pulsetap (struct ('code', 0))
%!error id=pulsetap:unsupportedClass pulsetap (@sin)
%!error id=pulsetap:unsupportedClass pulsetap (sparse (0))
%!error id=pulsetap:badArgument pulsetap ([])
%!error id=pulsetap:badArgument pulsetap (NaN)
%!error id=pulsetap:badArgument pulsetap (-Inf)
%!error id=pulsetap:badArgument pulsetap (2.5)
%!error id=pulsetap:badArgument pulsetap (0.4)
%!error id=pulsetap:badArgument pulsetap (int64 (2)^40)
%!test
%! pulsetap (10); pulsetap (-1); pulsetap (int8 (10)); pulsetap (2147483647); pulsetap ([10 0]);

% SET_LISTENING_ADDR takes one string of ASCII text.
%!error id=pulsetap:argumentIndex pulsetap (6)
%!error id=pulsetap:badArgument pulsetap (6, 5)
%!error id=pulsetap:badArgument pulsetap (6, true)
%!error id=pulsetap:unsupportedClass pulsetap (6, {'127.0.0.1'})
%!error id=pulsetap:badArgument pulsetap (6, '')
%!error id=pulsetap:nonAscii pulsetap (6, "127.0.0.\xc3\xa9")
%!error <"localhost" is a host name, and names are not looked up> pulsetap (6, 'localhost')
%!error <"999.1.1.1" has a number above 255> pulsetap (6, '999.1.1.1')
%!error <SET_LISTENING_ADDR of the packet build takes the address alone> pulsetap (6, '224.0.0.10', 13251)

% Each request with an array it cannot fill, while listening on 127.0.0.1 (nothing is
% sent): the error comes before any packet is taken.
%!test
%! pulsetap (6, '127.0.0.1');
%! pulsetap (1);
%! requests = {INIT_PRI_UAS, 'double', 6928; GET_UAS_CIP, 'int16', 1108480
%!             INIT_PRI_WX, 'double', 6928; GET_WX_CIP, 'int16', 207840};
%! for r = 1:rows (requests)
%!   [code, cls, n] = requests{r, :};
%!   other = merge (strcmp (cls, 'int16'), 'double', 'int16');
%!   cases = {repmat('a', 1, n), 'pulsetap:badArgument'; repmat('a', n, 1), 'pulsetap:unsupportedClass'
%!            true(n, 1), 'pulsetap:badArgument'; complex(zeros(n, 1, cls)), 'pulsetap:unsupportedClass'
%!            {zeros(n, 1, cls)}, 'pulsetap:unsupportedClass'; struct('a', zeros(n, 1, cls)), 'pulsetap:badArgument'
%!            zeros(n, 1, other), 'pulsetap:badArgument'; zeros(n, 1, 'single'), 'pulsetap:badArgument'
%!            zeros(0, 1, cls), 'pulsetap:arrayTooSmall'; zeros(n - 1, 1, cls), 'pulsetap:arrayTooSmall'
%!            zeros(1, 1, cls), 'pulsetap:arrayTooSmall'};
%!   for k = 1:rows (cases)
%!     got = 'no error';
%!     try
%!       [s, out] = pulsetap (code, cases{k, 1});
%!     catch err
%!       got = err.identifier;
%!     end
%!     assert (got, cases{k, 2}, sprintf ('code %d with %s %s: %s', code, class (cases{k, 1}), mat2str (size (cases{k, 1})), got));
%!   end
%!   got = 'no error';
%!   try
%!     [s, out] = pulsetap (code);
%!   catch err
%!     got = err.identifier;
%!   end
%!   assert (got, 'pulsetap:argumentIndex', sprintf ('code %d without its array: %s', code, got));
%!   got = 'no error';
%!   try
%!     pulsetap (code, zeros (n, 1, cls));
%!   catch err
%!     got = err.identifier;
%!   end
%!   assert (got, 'pulsetap:argumentIndex', sprintf ('code %d with no output asked for: %s', code, got));
%! end
%!error id=pulsetap:argumentIndex [s, cip] = pulsetap (3, zeros (1108480, 1, 'int16'))
%!error id=pulsetap:argumentIndex [s, cip, yaw, el, lat] = pulsetap (3, zeros (1108480, 1, 'int16'))

% LAST_CIP before anything was delivered: the documented empty struct.
%!test
%! clear pulsetap
%! info = pulsetap ('LAST_CIP');
%! assert (fieldnames (info)', {'command', 'kind', 'mode', 'packets', 'firstSequence', 'lastSequence', ...
%!                              'gaps', 'packetsMissing', 'firstReceived', 'lastReceived', 'timeSource', ...
%!                              'secondsBehind', 'fromKeptSamples'});
%! assert (isempty (info.command) && isempty (info.kind) && info.packets == 0 && info.gaps == 0);
%! assert (isnan (info.firstReceived) && isnan (info.secondsBehind) && islogical (info.fromKeptSamples));
%! assert (info.timeSource, 'batch steady clock');
%!test
%! pulsetap (0);
%! clear pulsetap

% demo pulsetap: the stream build, fed by streamsim on 127.0.0.1 (unicast: nothing leaves
% this machine).
%!demo
%! % The stream build beside this build takes one PRI and one CIP from streamsim, which
%! % sends to 127.0.0.1 only; then STOP. streamsim must be on the PATH.
%! sim = file_in_path (getenv ('PATH'), 'streamsim');
%! if (isempty (sim))
%!   printf (['demo pulsetap needs the simulator streamsim on the PATH. It comes with the\n' ...
%!            'install tree (make install: PREFIX/bin) and the Debian package (/usr/bin); a\n' ...
%!            'build of the sources has it in build/tools. Then, for example:\n' ...
%!            '  setenv (''PATH'', [''/usr/local/bin:'' getenv(''PATH'')]); demo pulsetap\n']);
%!   return;
%! end
%! here = fileparts (file_in_loadpath ('pulsetap.m'));
%! stream = fullfile (here, 'stream');                    % in the Octave package
%! if (! isfolder (stream))
%!   stream = fullfile (fileparts (here), 'stream');      % in the install or build tree
%! end
%! old_path = path ();
%! old_dir = pwd ();
%! clear pulsetap
%! addpath (stream);
%! cd (stream);                                           % first, also before a pulsetap in pwd
%! port = 23266;                                          % a port of the demo's own
%! pid = -1;
%! unwind_protect
%!   pulsetap ('SET_LISTENING_ADDR', '127.0.0.1', port);
%!   pulsetap ('START');
%!   pid = system (sprintf ('exec "%s" --mode uas --rate 1000 --count 2000 --addr 127.0.0.1 --port %d > /dev/null 2>&1', ...
%!                          sim, port), false, 'async');
%!   [s_pri, pri] = pulsetap ('INIT_PRI_UAS', zeros (6672, 1));
%!   [s_cip, cip] = pulsetap ('GET_UAS_CIP', zeros (6672, 160, 'int16'));
%!   c = pulsetap ('DEBUG');
%!   started = tic;
%!   pulsetap ('STOP');
%!   stop_seconds = toc (started);
%! unwind_protect_cleanup
%!   if (pid > 0)
%!     kill (pid, 15);
%!     waitpid (pid);
%!   end
%!   clear pulsetap
%!   cd (old_dir);
%!   path (old_path);
%! end_unwind_protect
%! printf ('demo pulsetap: PRI status %d, CIP status %d (%d-by-%d int16), %d datagrams received, STOP took %.2f s\n', ...
%!         s_pri, s_cip, rows (cip), columns (cip), c.datagramsReceived, stop_seconds);
%! if (have_window_system ())
%!   imagesc (double (cip)); xlabel ('PRI'); ylabel ('sample'); title ('One CIP of the stream build');
%! end
