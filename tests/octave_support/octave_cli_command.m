function command = octave_cli_command()
  % command = octave_cli_command(): the shell words that start a new octave-cli the way this
  % one was started (OCTAVE_CLI), for a test that runs a child Octave with our modules. In a
  % sanitizer tree that means preloading the sanitizer's runtime (SANITIZER_RUNTIME), which
  % the tree's modules need; the sanitizers' options come with the environment.
  command = getenv('OCTAVE_CLI');
  runtime = getenv('SANITIZER_RUNTIME');
  if ~isempty(runtime)
    command = sprintf('env LD_PRELOAD=%s %s', runtime, command);
  end
end
