% A process started with system() while the stream build acquires and records inherits
% neither its socket nor its data file: STOP frees the port at once and START binds it again
% while that process still runs.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23259;
data_dir = tempname();
mkdir(data_dir);
setenv('PULSETAP_DATA_DIR', data_dir);
unwind_protect
  m.load = @() pulsetap(6, '127.0.0.1', port);
  m.start = @() pulsetap(7);  % START_FILE: the recording file is one of the descriptors
  m.stop = @() pulsetap(0);
  m.restart = @() pulsetap(1);
  m.port = port;
  m.sender = sprintf('%s --mode uas --port %d --rate 1000 --count 5000', ...
                     fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim'), port);
  check_started_child('pulsetap (stream build)', m);
unwind_protect_cleanup
  clear pulsetap;
  unsetenv('PULSETAP_DATA_DIR');
  confirm_recursive_rmdir(false, 'local');
  rmdir(data_dir, 's');
end_unwind_protect
