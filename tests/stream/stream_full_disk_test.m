% Recording onto a file system that fills (FULL_DISK_DIR, 48 KiB, tests/stream/full_disk_test.sh):
% the write that fails stops the recording, and the caller's next call raises
% pulsetap:recordingStopped (the producer never touches the host: it hands the failure
% over), so warning('error', ...) protects a script whose file stops growing as it protects
% one whose file cannot be opened. Later STARTs on the full disk leave no empty files.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23260;
disk = getenv('FULL_DISK_DIR');
check(~isempty(disk), 'FULL_DISK_DIR names the small file system');
setenv('PULSETAP_DATA_DIR', disk);
send = @(count) check(system(sprintf('%s --mode uas --port %d --rate 2000 --count %d > /dev/null', ...
                              fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim'), port, count)) == 0, 'streamsim');

% The first call after the failure raises the warning, whichever command it is (DEBUG here).
function [id, msg] = next_call_warning()
  lastwarn('');
  deadline = time() + 20;
  id = '';
  while isempty(id) && time() < deadline
    pulsetap(8);
    [msg, id] = lastwarn();
    pause(0.05);
  end
end

unwind_protect
  pulsetap(6, '127.0.0.1', port);
  pulsetap(7);
  send(20);  % more than the disk holds
  [id, msg] = next_call_warning();
  check(strcmp(id, 'pulsetap:recordingStopped'), 'the next call raised %s (%s)', id, msg);
  check(~isempty(strfind(msg, 'No space left on device')) && ~isempty(strfind(msg, disk)), 'the warning: %s', msg);
  lastwarn('');
  s = pulsetap(8);
  [~, id] = lastwarn();
  check(isempty(id) && s.recording == 0 && s.datagramsAccepted == 20, ...
        'said once (then %s), recording %d, %d of 20 datagrams queued: acquisition goes on', id, s.recording, ...
        s.datagramsAccepted);
  pulsetap(0);
  files = dir(fullfile(disk, 'KORV_*.dat'));
  check(numel(files) == 1 && files(1).bytes > 0 && mod(files(1).bytes, 8192) == 0, ...
        'one recording of whole records: %d files', numel(files));
  whole = files(1).bytes / 8192;
  check(~isempty(strfind(msg, sprintf('after %d whole records', whole))), 'the count of records: %s', msg);

  % On the full disk: each START's file gets no record; made an error, the warning ends the
  % next call, STOP works, and STOP removes the empty file.
  warning('error', 'pulsetap:recordingStopped');
  for round = 1:3
    pulsetap(1);  % records: START_FILE was used
    send(3);
    err = [];
    deadline = time() + 20;
    while isempty(err) && time() < deadline
      try
        pulsetap(8);
        pause(0.05);
      catch e
        err = e;
      end
    end
    check(~isempty(err) && strcmp(err.identifier, 'pulsetap:recordingStopped'), 'round %d: no error', round);
    check(~isempty(strfind(err.message, 'after 0 whole records')), 'round %d: %s', round, err.message);
    pulsetap(0);
  end
  files = dir(fullfile(disk, 'KORV_*.dat'));
  check(numel(files) == 1, '%d files after three STARTs on the full disk: %s', numel(files), ...
        strjoin({files.name}, ', '));
  printf('a full disk: pulsetap:recordingStopped in the next call, %d whole records kept, no empty files\n', whole);
unwind_protect_cleanup
  warning('on', 'pulsetap:recordingStopped');
  clear pulsetap;
  unsetenv('PULSETAP_DATA_DIR');
end_unwind_protect
