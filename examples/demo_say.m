function demo_say(varargin)
% DEMO_SAY  One line of the demo's narrative: printf-style, a line end is added.
%
% make demo (scripts/demo.sh) sends standard output and error, where the modules write
% their own lines, to a log, and hands the console over as the file descriptor named in
% DEMO_CONSOLE_FD: the narrative goes there, and into the log too, so that the log reads
% as a whole. Run by hand (no DEMO_CONSOLE_FD), everything goes to standard output.
persistent console
if isempty(console)
  console = 1;
  fd = getenv('DEMO_CONSOLE_FD');
  if ~isempty(fd)
    % Appending: when the console is a file, writing from the start would overwrite it.
    opened = fopen(sprintf('/dev/fd/%s', fd), 'a');
    if opened >= 0, console = opened; end
  end
end
line = sprintf(varargin{:});
fprintf(console, '%s\n', line);
if console ~= 1
  fprintf(1, '%s\n', line);
end
if exist('OCTAVE_VERSION', 'builtin')
  % Octave buffers its streams; the modules write to the same log unbuffered: keep the order.
  fflush(stdout);
  fflush(console);
end
end
