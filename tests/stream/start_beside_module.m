function pid = start_beside_module(command)
  % pid = start_beside_module('program args'): runs a program in the background through a
  % shell and returns its process id, with a plain system() (the form that spawns even from
  % a host whose address space is large).
  pid_file = [tempname() '.pid'];
  status = system(sprintf('%s > /dev/null 2>&1 & echo $! > %s', command, pid_file));
  pid = NaN;
  if status == 0
    pid = str2double(strtrim(fileread(pid_file)));
  end
  delete(pid_file);
  if isnan(pid)
    error('test:spawn', 'could not start %s', command);
  end
end
