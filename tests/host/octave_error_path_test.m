% One error path for both hosts: the modules raise every failure through the engine with its
% identifier, and the Octave host adds nothing of its own. So START, failing for a socket
% (the port held by another socket) or for memory (an address space too small for the
% queue's first block), gives the same identifier and wording in both builds of pulsetap,
% and a stream build halted on a full queue says so and why.
1;

function pid = hold_udp_port(port)
  % A process that holds 127.0.0.1:port for 60 s; returns once the port is held.
  ready = [tempname() '.ready'];
  pid = start_process(sprintf(['python3 -c "import socket, time; s = socket.socket(socket.AF_INET, ' ...
                               'socket.SOCK_DGRAM); s.bind((''127.0.0.1'', %d)); open(''%s'', ''w'').close(); ' ...
                               'time.sleep(60)"'], port, ready));
  started = tic;
  while ~exist(ready, 'file') && toc(started) < 10
    pause(0.05);
  end
  check(exist(ready, 'file') == 2, 'a process holds port %d', port);
  delete(ready);
end

function vm = address_space_bytes()
  vm = regexp(fileread('/proc/self/status'), 'VmSize:\s*(\d+)\s*kB', 'tokens', 'once');
  vm = str2double(vm{1}) * 1024;
end

function set_address_space_limit(bytes)
  % The soft limit of this process's address space (unlimited: Inf); the hard one stays.
  if isinf(bytes)
    value = 'unlimited';
  else
    value = sprintf('%d', bytes);
  end
  [st, out] = system(sprintf('prlimit --pid %d --as=%s:', getpid(), value));
  check(st == 0, 'prlimit: %s', out);
end

builds = {
  % folder    port   how SET_LISTENING_ADDR is called               address space left, less than a queue block
  'packet',   13251, @(port) pulsetap(6, '127.0.0.1'),              20   % blocks of 28.5 MB
  'stream',   23255, @(port) pulsetap(6, '127.0.0.1', port),        4    % blocks of 8 MB
};
texts = {};
for k = 1:rows(builds)
  [folder, port, set_addr, room_mb] = builds{k, :};
  addpath(fullfile(getenv('BUILD_DIR'), 'mex', folder));
  set_addr(port);

  % A socket error: module:network, the socket's words and who may hold the port.
  holder = hold_udp_port(port);
  unwind_protect
    msg = expect_error(@() pulsetap(1), 'pulsetap:network');
  unwind_protect_cleanup
    stop_process(holder);
  end_unwind_protect
  check(~isempty(strfind(msg, 'bind: Address already in use')) && ~isempty(strfind(msg, 'ss -ulpn')), ...
        '%s build, port held: %s', folder, msg);
  texts{end + 1} = msg(strfind(msg, 'bind:'):end); %#ok<AGROW>

  % Memory that runs out: module:outOfMemory, the same for both builds. The module is loaded
  % afresh into an address space with too little room for a queue block (the stream
  % build's load says its START tries again; that START fails).
  clear pulsetap
  set_address_space_limit(address_space_bytes() + room_mb * 2^20);
  unwind_protect
    set_addr(port);
    msg = expect_error(@() pulsetap(1), 'pulsetap:outOfMemory');
  unwind_protect_cleanup
    set_address_space_limit(Inf);
  end_unwind_protect
  check(~isempty(strfind(msg, 'PULSETAP_MAX_BACKLOG_MB')), '%s build, no memory: %s', folder, msg);
  printf('%s build, no memory: %s\n', folder, msg);

  % And the module works once the cause is gone.
  pulsetap(1);
  pulsetap(0);
  clear pulsetap
  rmpath(fullfile(getenv('BUILD_DIR'), 'mex', folder));
end
check(strcmp(texts{1}, texts{2}), 'both builds word the held port alike:\n  %s\n  %s', texts{1}, texts{2});

% The stream build halted on a full queue: the datagrams it queued come out first, then
% the next request says why nothing more comes, not that it was made before START. A 5 MB
% bound holds 592 datagrams, two CIPs and part of a third; 1000 arrive unasked.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23255;
pulsetap(6, '127.0.0.1', port);
setenv('PULSETAP_MAX_BACKLOG_MB', '5');
unwind_protect
  pulsetap(1);
  sim = fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim');
  check(system(sprintf('%s --port %d --rate 5000 --count 1000 > /dev/null', sim, port)) == 0, 'streamsim sends 1000');
  waited = tic;
  c = pulsetap(8);
  while c.collecting == 1 && toc(waited) < 30  % a loaded machine's producer may lag the sender
    pause(0.05);
    c = pulsetap(8);
  end
  check(c.collecting == 0, 'halted');
  for k = 1:floor(c.queueCapacity * 4096 / 1067520)
    [st, ~] = pulsetap(3, zeros(1067520, 1, 'int16'));
    check(st == 1, 'queued CIP %d, status %d', k, st);
  end
  [st, ~] = pulsetap(3, zeros(1067520, 1, 'int16'));
  check(st == 0, 'the queued part of a CIP, status %d', st);
  msg = expect_error(@() call_with_outputs(2, @pulsetap, 3, zeros(1067520, 1, 'int16')), 'pulsetap:halted');
  check(~isempty(strfind(msg, 'collection halted because the queue was full at')) && ...
        ~isempty(strfind(msg, 'SKIP_TO_LIVE')) && isempty(strfind(msg, 'before START')), 'halted: %s', msg);
  pulsetap(3, zeros(1067520, 1, 'int16'));  % asked for nothing: the plain return
  pulsetap(0);
unwind_protect_cleanup
  unsetenv('PULSETAP_MAX_BACKLOG_MB');
end_unwind_protect
clear pulsetap
