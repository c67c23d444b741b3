function [status, seconds] = fork_child_exit(limit, action)
  % [status, seconds] = fork_child_exit(limit[, action]): forks this Octave; the child runs
  % action() (when given), which returns the child's exit code, then exits with exit(code),
  % which runs Octave's whole exit path (module destructors and mexAtExit handlers included);
  % without an action the code is 0. Waits at most `limit` seconds for it. status is the
  % child's exit status (-1: it did not end in time and was killed; -2: a signal ended it).
  pid = fork();
  if pid == 0
    code = 0;
    if nargin > 1
      code = action();
    end
    exit(code);
  end
  started = tic;
  status = -1;
  while toc(started) < limit
    [done, raw] = waitpid(pid, WNOHANG());
    if done == pid
      if WIFEXITED(raw)
        status = WEXITSTATUS(raw);
      else
        status = -2;
      end
      break;
    end
    pause(0.02);
  end
  seconds = toc(started);
  if status == -1
    kill(pid, 9);
    waitpid(pid);
  end
end
