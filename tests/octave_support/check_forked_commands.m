function check_forked_commands(name, module, sender, commands, request)
  % check_forked_commands(name, module, sender, commands, request): with the module acquiring
  % (`sender`, a simulator command line, sending), forks one child per row of `commands`
  % (n-by-2: {'what', @() call}); the child makes that call, which must raise
  % '<name>:forkedChild' (the module belongs to the parent), and must end within 3 s with
  % status 0, not by a signal. Then the parent's own STOP, START and `request` (returning a
  % status, which must be 1) work as before. module(code) calls the module; `sender` must
  % go on sending until it is ended here (a count that outlasts the run).
  % A child that joins a thread it does not have never ends; one that ends is done in well
  % under a second, but a sanitizer's exit checks on a loaded core take seconds: the bound
  % tells the two apart without timing the exit.
  limit = 20;
  id = [name ':forkedChild'];
  wrong = {};
  longest = 0;
  pid_file = [tempname() '.pid'];
  system(sprintf('%s > /dev/null 2>&1 & echo $! > %s', sender, pid_file));
  sender_pid = str2double(strtrim(fileread(pid_file)));
  delete(pid_file);
  unwind_protect
    module(1);
    pause(0.3);  % the worker takes datagrams when the forks come
    for k = 1:rows(commands)
      [what, call] = commands{k, :};
      [status, seconds] = fork_child_exit(limit, @() forked_call_code(call, id));
      longest = max(longest, seconds);
      if status ~= 0
        meanings = containers.Map({-1, -2, 1, 2}, {'killed after the limit', 'ended by a signal', ...
                                  'the call raised no error', 'the call raised another error'});
        meaning = 'exit status';
        if isKey(meanings, status)
          meaning = meanings(status);
        end
        wrong{end + 1} = sprintf('%s: child status %d (%s) after %.2f s', what, status, meaning, seconds); %#ok<AGROW>
      end
    end
    module(0);
    module(1);
    status = request();
    check(status == 1, '%s: the parent''s request after the forks gave status %g', name, status);
    module(0);
  unwind_protect_cleanup
    % Asked for its result, kill does not raise: on a slow machine the sender may have sent
    % its count and ended already.
    ended = kill(sender_pid, 15); %#ok<NASGU>
  end_unwind_protect
  if ~isempty(wrong)
    error('test:failed', '%s: %d of %d forked commands wrong:\n  %s', name, numel(wrong), rows(commands), ...
          strjoin(wrong, sprintf('\n  ')));
  end
  printf('%s: %d commands in forked children raised %s; the slowest child ended after %.2f s\n', name, ...
         rows(commands), id, longest);
end

function code = forked_call_code(call, id)
  % 0: the call raised `id`; 1: it raised nothing; 2: it raised another error.
  try
    call();
    code = 1;
  catch err
    code = 2 - strcmp(err.identifier, id) * 2;
    if code ~= 0
      fprintf(2, 'forked child: %s: %s\n', err.identifier, err.message);
    end
  end
end
