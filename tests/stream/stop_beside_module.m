function stop_beside_module(pid)
  % stop_beside_module(pid): ends a program started by start_beside_module (SIGTERM) and
  % waits, at most 5 s, until it has exited.
  if pid <= 0
    return;
  end
  system(sprintf('kill %d 2> /dev/null', pid));
  started = tic;
  while toc(started) < 5
    try
      stat = fileread(sprintf('/proc/%d/stat', pid));
    catch
      return;  % gone
    end
    % The state follows the command name in parentheses; Z: exited, not yet reaped.
    state = strtrim(stat(find(stat == ')', 1, 'last') + 1:end));
    if isempty(state) || state(1) == 'Z'
      return;
    end
    pause(0.01);
  end
end
