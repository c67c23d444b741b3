function check_started_child(name, m)
  % check_started_child(name, m): a process started with system() while the module acquires
  % holds none of the module's descriptors, and STOP and START work at once while it lives.
  % m is a struct of function handles and values:
  %   m.load()     the first call of the module (it must not be loaded yet)
  %   m.start()    starts acquisition; m.stop() ends it
  %   m.restart()  starts again right after STOP (and must not fail: the port is free)
  %   m.port       the UDP port the module binds; m.sender a simulator command line
  % Every descriptor the module holds while acquiring (those it opened since before load) must
  % be close-on-exec (O_CLOEXEC, 02000000, in /proc/self/fdinfo), the child (a `sleep` put
  % in the background by the shell that system() runs) must hold none of its sockets and
  % files, and after STOP no socket of this network namespace may be bound to m.port.
  before = descriptors('self');
  m.load();
  sender = start_process(m.sender);
  child = NaN;
  unwind_protect
    m.start();
    pause(0.3);  % datagrams arrive, the worker receives them
    held = descriptors('self');
    mine = setdiff(fieldnames(held), fieldnames(before));
    check(~isempty(mine), '%s: acquiring holds no descriptor of its own', name);
    for k = 1:numel(mine)
      fd = mine{k};
      info = fileread(sprintf('/proc/self/fdinfo/%s', fd(2:end)));
      flags = base2dec(regexp(info, 'flags:\s*(\d+)', 'tokens', 'once'){1}, 8);
      check(bitand(flags, base2dec('2000000', 8)) ~= 0, '%s: descriptor %s (%s) is not close-on-exec', ...
            name, fd(2:end), held.(fd));
    end

    [status, out] = system('sleep 60 < /dev/null > /dev/null 2>&1 & echo $!');
    check(status == 0, '%s: the shell could not start a child', name);
    child = str2double(strtrim(out));
    inherited = struct2cell(descriptors(sprintf('%d', child)));
    for k = 1:numel(mine)
      target = held.(mine{k});
      % Anonymous inodes (Asio's epoll and eventfd) look alike in every process; their flag,
      % checked above, is what keeps them out of a child.
      if strncmp(target, 'anon_inode:', 11)
        continue;
      end
      check(~any(strcmp(inherited, target)), '%s: the child started with system() holds %s', name, target);
    end

    m.stop();
    check(~port_bound(m.port), '%s: after STOP a socket is still bound to port %d (the child''s copy)', ...
          name, m.port);
    m.restart();
    m.stop();
    printf('%s: %d descriptors, all close-on-exec; a child started while acquiring holds none; STOP/START at once\n', ...
           name, numel(mine));
  unwind_protect_cleanup
    if ~isnan(child)
      kill(child, 9);
    end
    stop_process(sender);
  end_unwind_protect
end

function fds = descriptors(pid)
  % The descriptors of a process as a struct: field fN holds what descriptor N is open on.
  % Those on /proc (this listing's own, a file read meanwhile) are left out.
  fds = struct();
  folder = sprintf('/proc/%s/fd', pid);
  names = readdir(folder);
  for k = 1:numel(names)
    if names{k}(1) == '.'
      continue;
    end
    [target, err] = readlink(sprintf('%s/%s', folder, names{k}));
    if err == 0 && ~strncmp(target, '/proc/', 6)
      fds.(['f' names{k}]) = target;
    end
  end
end

function yes = port_bound(port)
  % True when a UDP socket of this network namespace is bound to the port (/proc/net/udp).
  yes = ~isempty(strfind(upper(fileread('/proc/net/udp')), sprintf(':%04X ', port)));
end
