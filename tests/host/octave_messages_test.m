% What the three modules print, as a session's log shows it: a recording that cannot be
% opened raises a warning Octave knows by its identifier; a combined log (2>&1 through a
% pipe, where standard output is block-buffered) keeps START_FILE's lines together and in
% order; with PULSETAP_QUIET=1 the modules print their warnings and errors only.
1;  % a script file, with the helpers below

function text = run_child(environment, lines)
  % Runs `lines` (a cell of statements) in a new octave-cli, both streams into one pipe;
  % returns what it printed. The child's own end-of-run noise is left out.
  script = [tempname() '.m'];
  f = fopen(script, 'w');
  fprintf(f, '%s\n', lines{:});
  fclose(f);
  cleanup = onCleanup(@() delete(script));
  [status, text] = system(sprintf('%s %s -q --no-gui --norc %s 2>&1', environment, octave_cli_command(), script));
  text = regexprep(text, '[^\n]*ignoring const execution_exception[^\n]*\n', '');
  check(status == 0, 'the child failed (%d):\n%s', status, text);
end

function k = line_index(lines, text)
  % 1-based index of the first line that starts with `text`; 0 when none does.
  k = find(strncmp(lines, text, numel(text)), 1);
  if isempty(k), k = 0; end
end

stream_dir = fullfile(getenv('BUILD_DIR'), 'mex', 'stream');
packet_dir = fullfile(getenv('BUILD_DIR'), 'mex', 'packet');
mex_dir = fullfile(getenv('BUILD_DIR'), 'mex');
stream_port = 23256;
packet_port = 23257;
missing_dir = [tempname() '-missing'];
id = 'pulsetap:recordingNotOpened';

% 1. The warning: shown by Octave, named by lastwarn, an error where the script asks for one.
addpath(stream_dir);
setenv('PULSETAP_DATA_DIR', missing_dir);
pulsetap(6, '127.0.0.1', stream_port);
lastwarn('');
pulsetap(7);
[text, got] = lastwarn();
check(strcmp(got, id), 'lastwarn id after START_FILE into a missing folder: "%s"', got);
check(~isempty(strfind(text, missing_dir)) && ~isempty(strfind(text, 'No such file or directory')), ...
      'the warning names the file and the reason: %s', text);
c = pulsetap(8);
check(c.receiveBufferBytes > 0 && c.recording == 0, 'acquisition goes on without recording');
pulsetap(0);
state = warning('query', id);
warning('error', id);
msg = expect_error(@() pulsetap(7), id);
warning(state.state, id);
check(~isempty(strfind(msg, 'cannot open the data file')), 'the error is the warning''s text: %s', msg);
% START did its work before the warning became an error: acquisition runs (a request looks
% at its array, where a stopped module would say notStarted).
expect_error(@() call_with_outputs(2, @pulsetap, 2, zeros(1, 1)), 'pulsetap:arrayTooSmall');
pulsetap(0);
clear pulsetap;
rmpath(stream_dir);

% 2. Order in one log: START_FILE's specified lines stand together, our own lines after them.
data_dir = tempname();
mkdir(data_dir);
log = run_child(sprintf('PULSETAP_DATA_DIR=%s', data_dir), {
  sprintf('addpath(''%s'');', stream_dir)
  sprintf('pulsetap(6, ''127.0.0.1'', %d);', stream_port)
  'pulsetap(7); pulsetap(0);'
  'pulsetap(1); pulsetap(0);'});   % a plain START records too, and says why
confirm_recursive_rmdir(false, 'local');
rmdir(data_dir, 's');
lines = strsplit(log, "\n");
requested = find(strcmp(lines, 'File requested'));
check(numel(requested) == 2, 'two recording STARTs:\n%s', log);
for k = requested
  check(strcmp(lines{k + 1}, 'File Open:'), 'nothing between "File requested" and "File Open:":\n%s', log);
  check(strncmp(lines{k + 2}, '[pulsetap] recording to ', 24), 'the file''s path follows them:\n%s', log);
end
why = line_index(lines, '[pulsetap] recording: START_FILE was used since load');
check(why > requested(2) + 1, 'the plain START says why it records, after its lines:\n%s', log);
check(line_index(lines, 'count: 0') > requested(1), 'STOP''s lines after START''s:\n%s', log);

% 3. Quiet: every module, every kind of line; only the warnings and the error remain.
statements = {
  sprintf('addpath(''%s'');', stream_dir)
  sprintf('pulsetap(6, ''127.0.0.1'', %d);', stream_port)
  'pulsetap(7); c = pulsetap(8); pulsetap(0); pulsetap(0);'
  'clear pulsetap;'
  sprintf('rmpath(''%s''); addpath(''%s'');', stream_dir, packet_dir)
  sprintf('pulsetap(6, ''127.0.0.1''); pulsetap(1); c = pulsetap(8); pulsetap(0);')
  'try, pulsetap(2, int16(1)); catch err, printf(''caught: %s\n'', err.identifier); end'
  'clear pulsetap;'};
if inside_isolated_network()   % navwatch joins its multicast group
  statements{end + 1} = sprintf(['addpath(''%s''); navwatch(1); ' ...
    's = struct(''a'',0,''b'',0,''c'',0,''d'',0,''e'',0,''f'',0,''g'',0,''h'',0,''i'',0,''j'',0,''k'',0); ' ...
    '[st, s] = navwatch(2, s); navwatch(0);'], mex_dir);
end
log = run_child(sprintf('PULSETAP_QUIET=1 PULSETAP_DATA_DIR=%s', missing_dir), statements);
log = regexprep(log, '[^\n]*warning: the kernel granted[^\n]*\n', '');  % the machine's limit, if low
expected = {'open fail'
            ['warning: pulsetap: START_FILE: cannot open the data file ' missing_dir '/KORV_']
            'warning: called from'};
lines = strsplit(strtrim(log), "\n");
for k = 1:numel(expected)
  check(numel(lines) >= k && strncmp(lines{k}, expected{k}, numel(expected{k})), ...
        'line %d of the quiet log is not "%s...":\n%s', k, expected{k}, log);
end
rest = lines(numel(expected) + 1:end);
rest = rest(~strncmp(strtrim(rest), '/', 1) & ~strncmp(strtrim(rest), 'at line', 7));  % the warning's call site
check(numel(rest) == 1 && strcmp(rest{1}, 'caught: pulsetap:badArgument'), ...
      'a quiet session prints only its warning and its error, got:\n%s', log);

% 4. QUIET by name, in every module: nothing between QUIET and QUIET false; what it returns is
%    the setting before the call.
statements = {
  sprintf('addpath(''%s''); q0 = pulsetap(''QUIET'');', stream_dir)
  sprintf('pulsetap(6, ''127.0.0.1'', %d);', stream_port)
  'pulsetap(1); c = pulsetap(8); pulsetap(0); q1 = pulsetap(''quiet'', false);'
  'printf(''stream: %d %d\n'', q0, q1); clear pulsetap;'
  sprintf('rmpath(''%s''); addpath(''%s'');', stream_dir, packet_dir)
  'pulsetap("QUIET", true); pulsetap(6, ''127.0.0.1''); pulsetap(1); c = pulsetap(8); pulsetap(0);'
  'pulsetap(''QUIET'', 0); pulsetap(8); clear pulsetap;'};
if inside_isolated_network()
  statements{end + 1} = sprintf('addpath(''%s''); navwatch(''QUIET''); navwatch(1); navwatch(0); navwatch(''QUIET'', false);', mex_dir);
end
log = run_child('', statements);
log = regexprep(log, '[^\n]*warning: the kernel granted[^\n]*\n', '');
check(strcmp(strtrim(log), sprintf('stream: 0 1\nMEX: Debug #8')), ...
      'QUIET by name silences every module until QUIET false, got:\n%s', log);
