function pid = start_process(command)
  % pid = start_process('program args'): runs a program beside Octave (its output goes to
  % Octave's) and returns its process id for stop_process.
  pid = system(['exec ' command], false, 'async');
end
