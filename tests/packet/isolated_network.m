function yes = isolated_network()
  % yes = isolated_network(): true when this process's network namespace has only the
  % loopback interface, so that multicast cannot leave the machine.
  [status, text] = system('ip -o link show');
  names = regexp(text, '^\d+:\s*([^:@]+)', 'tokens', 'lineanchors');
  yes = status == 0 && numel(names) == 1 && strcmp(strtrim(names{1}{1}), 'lo');
end
