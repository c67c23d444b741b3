%PULSETAP  Live raw radar stream into MATLAB, with recording (stream build).
%   Receives the radar's headerless stream of 8192-byte datagrams (4096 int16 samples
%   each) on unicast, default 127.0.0.1 port 13251. A producer thread queues every
%   datagram and, once recording is on, writes it to a data file. The requests below find
%   PRI starts by a zero marker in the stream and return PRIs and CIPs that follow on
%   without a gap.
%
%   pulsetap(COMMAND, ...) runs one command, given by name (char or string, any case:
%   pulsetap('START_FILE'), pulsetap("get_uas_cip", cip)) or by its code (any numeric
%   class). An unknown name is an error (pulsetap:unknownCommand) that lists the names;
%   an unknown code does nothing.
%
%   Code  Command             Call
%    0    STOP                pulsetap('STOP')
%    1    START               pulsetap('START')         records too once START_FILE was used
%    2    INIT_PRI_UAS        [status, pri] = pulsetap('INIT_PRI_UAS', zeros(6672, 1))
%    3    GET_UAS_CIP         [status, cip] = pulsetap('GET_UAS_CIP', zeros(6672, 160, 'int16'))
%    4    INIT_PRI_WX         [status, pri] = pulsetap('INIT_PRI_WX', zeros(16996, 1))
%    5    GET_WX_CIP          [status, cip] = pulsetap('GET_WX_CIP', zeros(16996, 120, 'int16'))
%    6    SET_LISTENING_ADDR  pulsetap('SET_LISTENING_ADDR', "127.0.0.1", 13251)
%    7    START_FILE          pulsetap('START_FILE')    START with recording
%    8    DEBUG               c = pulsetap('DEBUG')     prints "MEX: Debug #8", returns the counters
%    -    SKIP_TO_LIVE        pulsetap('SKIP_TO_LIVE')  drops the backlog (by name only)
%    -    SET_INTERFACE       pulsetap('SET_INTERFACE', 'eth1')  the card to listen on (by name only)
%    -    QUIET               pulsetap('QUIET'), pulsetap('QUIET', false)  only warnings printed, or all
%                             again; q = pulsetap('QUIET', ...) the setting before (by name only)
%    -    LAST_CIP            info = pulsetap('LAST_CIP')  the last PRI or CIP delivered (by name only)
%   Any other code does nothing.
%
%   Modes      UAS: PRI 6672 samples, CIP 160 PRIs (1067520), marker: a block of 16 zero
%              samples starting at a multiple of 16 within a datagram.
%              Weather: PRI 16996 samples, CIP 120 PRIs (2039520), marker: 4 zeros in a
%              row anywhere in the stream.
%   INIT_PRI_*  Drop about 3 PRIs of stream, find the marker, return the PRI that starts
%              at the fixed distance after it (as double). Every later CIP request starts
%              exactly where the previous request ended.
%   GET_*_CIP  Return the next CIP (int16); a 6672-by-160 or 16996-by-120 array gives one
%              PRI per column.
%   status (double): 1 = complete; 0 = gave up (5 s without a datagram, said on standard
%              error, or no marker in the stream); a request that gave up returns what it
%              gathered at the front of the array, and the next one goes on after it.
%   Ask for both outputs: with fewer a request fails at once and takes no datagram.
%   Requests return nothing unless acquisition runs (after START, before STOP).
%   DEBUG      Returns a 1-by-1 struct of doubles that count since the last START:
%              datagramsReceived, datagramsAccepted, droppedLength, droppedQueueFull,
%              droppedNoMemory (no queue block could be had), droppedKernel,
%              droppedReassembly, reassemblyTimeouts, droppedInterface
%              (lost on the way: IP datagrams this network namespace could not put
%              back together, all of its traffic, and frames the receiving interface
%              dropped; NaN when unreadable), droppedSkipped, queueLevel,
%              queueHighWater, queueCapacity,
%              receiveBufferBytes, secondsSinceLastDatagram (Inf while none came since
%              START), secondsBehind (the age of the oldest queued datagram: how far
%              behind live the next request is; 0 when the queue is empty), collecting
%              (1 while the producer collects, 0 once it halted or stopped), recording (1
%              when this START records). They stay readable after STOP. Before any START
%              all are 0 but secondsSinceLastDatagram, which is NaN. STOP prints one
%              line on where datagrams were lost (socket, reassembly, interface) when
%              any was.
%   SKIP_TO_LIVE  Drops every datagram queued (counted in droppedSkipped; a recording
%              keeps them, it was written as they came) and resets the stream position
%              as START does: the next CIP begins with the first datagram received after
%              it. Says on standard error how many it dropped and how old the oldest was.
%              After a halt (below) it also collects again on the same address.
%   LAST_CIP   Returns a 1-by-1 struct on the last PRI or CIP a request delivered with
%              status 1, in the stream's terms (a request that gives up leaves it as it
%              was; STOP and START keep it): command, kind ('PRI' or 'CIP'), mode ('UAS'
%              or 'weather'), datagrams (its samples came from), firstDatagram and
%              lastDatagram (numbered from 1 in the order datagrams left the queue since
%              START, those SKIP_TO_LIVE dropped included), firstByte and lastByte (the
%              stream byte offsets of its first and last byte since START),
%              markersFound (1 for a PRI, found by its marker; 0 for a CIP, which
%              follows on without a search), markerByte (the offset of the marker's
%              reference sample, NaN for a CIP), firstReceived and lastReceived (POSIX
%              seconds, UTC, of its first and last datagram's arrival), timeSource
%              ('batch steady clock': the stamp of the receive batch a datagram came in)
%              and secondsBehind (how long its last datagram had waited when it was
%              delivered). The stream has no numbering of its own: a datagram lost before
%              the queue cannot be seen in it. Before any delivery command, kind and mode
%              are '', the counts and offsets 0, markerByte and the times NaN.
%
%   Recording: START_FILE starts acquisition and writes every datagram received, in
%   order, as one 8192-byte record, into <folder>/KORV_<yyyymmdd_HHMM>.dat (UTC time of
%   the START; when that name exists in any form, a link too, _2, _3, ... is added:
%   nothing is overwritten and no link is followed). The file's absolute path is printed
%   when it opens. <folder> is $PULSETAP_DATA_DIR, else /home/korv; it must exist ("open
%   fail" is printed otherwise, acquisition runs without recording, and START raises the
%   warning pulsetap:recordingNotOpened with the reason: see lastwarn, warning('error',..)).
%   A write that fails (disk full) stops recording and leaves whole records only; the
%   next call of pulsetap then raises the warning pulsetap:recordingStopped (make it an
%   error with warning('error',..): that call then does nothing). Once START_FILE was
%   used, every later START records too, until "clear pulsetap" (START then prints
%   "[pulsetap] recording: START_FILE was used since load, ..."). The file is created at
%   the START; STOP removes one that never got a whole record (nothing arrived, full disk).
%   STOP ends the producer, drops what is still queued, closes the file and prints
%   "count: " with the UAS CIPs delivered since the previous STOP. START begins a fresh
%   stream: a CIP needs no new PRI request, but it never begins with older samples.
%   START (or START_FILE) while acquisition runs, or after it halted, first stops it as
%   STOP does (its lines, the backlog dropped, the file closed), then starts anew.
%   Backlog: the queue holds at most what half the memory available at START allows, or
%   PULSETAP_MAX_BACKLOG_MB megabytes (read at each START); START prints the bound. A
%   value below one weather CIP's 499 datagrams is raised to 5, one above the memory
%   available lowered to it, each with a line. At the bound acquisition halts as on a full
%   queue ("Error -- queue full.").
%   Halted (full queue, failed receive): the requests hand out what was queued, then fail
%   at once with pulsetap:halted, saying why; SKIP_TO_LIVE (or STOP and START) collects
%   again. A queue block that cannot be mapped only drops datagrams (droppedNoMemory).
%   SET_LISTENING_ADDR takes a string and a port; both take effect at the next START. A
%   missing or unusable port changes neither (the "set addr" line is printed first). The
%   address must be a dotted IPv4 address (a host name, '999.1.1.1' or '127.0.0.1:13251'
%   is refused at once), the port a whole number from 1 to 65535; ports below 1024 need
%   privilege, and START says so.
%   SET_INTERFACE names the card the next START listens on: its name ('eth1') or one of
%   its IPv4 addresses; '' leaves it to the routing table (the default). A group is joined
%   on it; a unicast address must be the card's own. A card that is not there or has no
%   IPv4 address is pulsetap:badInterface, at SET_INTERFACE and again at START. START says
%   on which card it joined a group (docs/addresses.md).
%   Datagrams shorter than 8192 bytes are dropped (and counted in a message).
%   Errors: an array of the wrong class or too small, a missing input, or non-ASCII text
%   raise an error (identifier pulsetap:<reason>) before any datagram is taken.
%
%   Example:
%     addpath('build/mex/stream'); setenv('PULSETAP_DATA_DIR', tempdir);
%     pulsetap('START_FILE');
%     [s, pri] = pulsetap('INIT_PRI_UAS', zeros(6672, 1));
%     [s, cip] = pulsetap('GET_UAS_CIP', zeros(6672, 160, 'int16'));
%     pulsetap('STOP');                               % closes the recording
%     % read the newest recording back: 4096 samples per column
%     d = dir(fullfile(tempdir, 'KORV_*.dat')); [~, k] = max([d.datenum]);
%     file = fullfile(tempdir, d(k).name);
%     fid = fopen(file, 'r', 'ieee-le'); x = fread(fid, [4096, Inf], 'int16=>int16'); fclose(fid);
%
%   With PULSETAP_QUIET=1 set before the module loads only warnings are printed
%   (docs/messages.md).
%   pulsetap('QUIET') does the same at run time, pulsetap('QUIET', false) undoes it;
%   q = pulsetap('QUIET', ...) returns the setting before the call.
%   The packet build of this module has the same name; keep only one build's folder on
%   the path and use "clear pulsetap" before switching. See also examples/ in the
%   repository (stream_recording, read_recording).
%
%   Full reference: docs/pulsetap-stream.md, beside README.md: in the repository, in
%   share/doc/pulsetap/ of the install tree (/usr/share/doc/pulsetap/ from the Debian
%   package), and in the doc/ folder of the installed Octave package.

% Tests (pkg test pulsetap runs them in this folder): what a careless script passes, on
% loopback only. They call the module beside this file.
%!shared port
%! port = 23264;
%! clear pulsetap
%! where = fileparts (which ('pulsetap'));
%! [~, folder] = fileparts (where);
%! assert (exist ('pulsetap'), 3);
%! assert (strcmp (folder, 'stream'), 'these are the stream build''s tests, but %s holds the packet build', where);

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
%!error id=pulsetap:badArgument pulsetap ([])
%!error id=pulsetap:badArgument pulsetap (NaN)
%!error id=pulsetap:badArgument pulsetap (Inf)
%!error id=pulsetap:badArgument pulsetap (2.5)
%!error id=pulsetap:badArgument pulsetap (uint64 (2)^32)
%!test
%! pulsetap (9); pulsetap (-1); pulsetap (100); pulsetap (int8 (9)); pulsetap (-2147483648);

% SET_LISTENING_ADDR takes ASCII text and a port of 1 to 65535.
%!error id=pulsetap:argumentIndex pulsetap (6)
%!error id=pulsetap:argumentIndex pulsetap (6, '127.0.0.1')
%!error id=pulsetap:badArgument pulsetap (6, 5, 23264)
%!error id=pulsetap:unsupportedClass pulsetap (6, {'127.0.0.1'}, 23264)
%!error id=pulsetap:unsupportedClass pulsetap (6, ['127.0'; '0.0.1'], 23264)
%!error id=pulsetap:nonAscii pulsetap (6, "127.0.0.\xc3\xa9", 23264)
%!error id=pulsetap:badArgument pulsetap (6, '127.0.0.1', 2.5)
%!error id=pulsetap:badArgument pulsetap (6, '127.0.0.1', 0)
%!error id=pulsetap:badArgument pulsetap (6, '127.0.0.1', 65536)
%!error id=pulsetap:badArgument pulsetap (6, '127.0.0.1', '13251')
%!error <port must be a whole number from 1 to 65535, but the text "13251"> pulsetap (6, '127.0.0.1', '13251')
%!error <"999.1.1.1" has a number above 255> pulsetap (6, '999.1.1.1', 23264)
%!error <"127.0.0.1:13251" has a port in it> pulsetap (6, '127.0.0.1:13251', 23264)
%!error id=pulsetap:unsupportedClass pulsetap (6, '127.0.0.1', 1 + 1i)

% Each request with an array it cannot fill, while listening on 127.0.0.1 (nothing is
% sent): the error comes before any datagram is taken. START while running restarts.
%!test
%! pulsetap (6, '127.0.0.1', port);
%! pulsetap (1);
%! requests = {2, 'double', 6672; 3, 'int16', 1067520; 4, 'double', 16996; 5, 'int16', 2039520};
%! for r = 1:rows (requests)
%!   [code, cls, n] = requests{r, :};
%!   other = merge (strcmp (cls, 'int16'), 'double', 'int16');
%!   cases = {'zeros', 'pulsetap:badArgument'; false(n, 1), 'pulsetap:badArgument'
%!            complex(zeros(n, 1)), 'pulsetap:unsupportedClass'; {zeros(n, 1, cls)}, 'pulsetap:unsupportedClass'
%!            struct('a', 1), 'pulsetap:badArgument'; zeros(n, 1, other), 'pulsetap:badArgument'
%!            zeros(n, 1, 'single'), 'pulsetap:badArgument'; zeros(0, 1, cls), 'pulsetap:arrayTooSmall'
%!            zeros(n - 1, 1, cls), 'pulsetap:arrayTooSmall'};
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
%!     pulsetap (code, zeros (n, 1, cls));
%!   catch err
%!     got = err.identifier;
%!   end
%!   assert (got, 'pulsetap:argumentIndex', sprintf ('code %d with no output asked for: %s', code, got));
%! end
%!test
%! pulsetap (1);
%!error id=pulsetap:argumentIndex pulsetap (2)
%!test
%! pulsetap (0);
%! clear pulsetap

% LAST_CIP before anything was delivered: the documented empty struct.
%!test
%! clear pulsetap
%! info = pulsetap ('LAST_CIP');
%! assert (fieldnames (info)', {'command', 'kind', 'mode', 'datagrams', 'firstDatagram', 'lastDatagram', ...
%!                              'firstByte', 'lastByte', 'markersFound', 'markerByte', 'firstReceived', ...
%!                              'lastReceived', 'timeSource', 'secondsBehind'});
%! assert (isempty (info.command) && info.datagrams == 0 && info.firstByte == 0 && info.markersFound == 0);
%! assert (isnan (info.markerByte) && isnan (info.firstReceived) && isnan (info.secondsBehind));
%! assert (info.timeSource, 'batch steady clock');
%! clear pulsetap
