function yes = inside_isolated_network()
  % yes = inside_isolated_network(): true when this process's network namespace has only
  % the loopback interface (scripts/run-isolated.sh), so multicast cannot leave the machine.
  [status, text] = system('ip -o link show');
  names = regexp(text, '^\d+:\s*([^:@\s]+)', 'tokens', 'lineanchors');
  yes = status == 0 && numel(names) == 1 && strcmp(names{1}{1}, 'lo');
end
