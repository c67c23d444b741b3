function snap = proc_snapshot()
  % snap = proc_snapshot(): this Octave process's open file descriptors (/proc/self/fd, with
  % what each one is open on), threads (/proc/self/task) and resident memory in KiB (VmRSS
  % in /proc/self/status). The descriptor that reads the folder is left out.
  names = readdir('/proc/self/fd');
  snap.fd_targets = {};
  for k = 1:numel(names)
    [target, err] = readlink(['/proc/self/fd/' names{k}]);
    if err == 0 && ~strncmp(target, '/proc/', 6)
      snap.fd_targets{end + 1} = sprintf('%s->%s', names{k}, target);
    end
  end
  snap.fds = numel(snap.fd_targets);
  snap.threads = numel(readdir('/proc/self/task')) - 2;
  rss = regexp(fileread('/proc/self/status'), 'VmRSS:\s*(\d+)\s*kB', 'tokens', 'once');
  snap.rss_kib = str2double(rss{1});
end
