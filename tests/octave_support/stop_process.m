function stop_process(pid)
  % stop_process(pid): ends a program started by start_process (SIGTERM) and reaps it.
  if pid > 0
    kill(pid, 15);
    waitpid(pid);
  end
end
