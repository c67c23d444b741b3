function check_fork_children(name, module, sender)
  % check_fork_children(name, module, sender): forks Octave with the module loaded, while it
  % acquires (with `sender`, a simulator command line, sending) and after STOP; every child
  % runs Octave's exit path (which unloads the module) and must exit with status 0. A child
  % that joins a thread it does not have never ends; one that ends is done in well under a
  % second, but a sanitizer's exit checks on a loaded core take seconds: the bound tells the
  % two apart without timing the exit. module(code) calls the module; codes 1 and 0 are
  % START and STOP.
  limit = 20;
  sender_pid = NaN;
  unwind_protect
    module(99);  % an unknown code: loads the module and does nothing else
    [status, seconds] = fork_child_exit(limit);
    check(status == 0, '%s: a child forked at load exited with %d after %.2f s', name, status, seconds);

    pid_file = [tempname() '.pid'];
    system(sprintf('%s > /dev/null 2>&1 & echo $! > %s', sender, pid_file));
    sender_pid = str2double(strtrim(fileread(pid_file)));
    delete(pid_file);
    module(1);
    pause(0.3);  % the worker takes datagrams when the fork comes
    [status, seconds] = fork_child_exit(limit);
    check(status == 0, '%s: a child forked while acquiring exited with %d after %.2f s', name, status, seconds);
    module(0);

    [status, seconds] = fork_child_exit(limit);
    check(status == 0, '%s: a child forked after STOP exited with %d after %.2f s', name, status, seconds);
    printf('%s: children forked at load, while acquiring and after STOP exited 0 at once\n', name);
  unwind_protect_cleanup
    if ~isnan(sender_pid)
      % Asked for its result, kill does not raise: on a slow machine the sender may have
      % sent its count and ended already.
      ended = kill(sender_pid, 15); %#ok<NASGU>
    end
  end_unwind_protect
end
