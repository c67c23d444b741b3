% The Octave host's argument conversion against what a script can throw at it: deep and
% wide structs, classes the modules do not take, text that is not ASCII or not UTF-8, and
% calls that ask for fewer or more outputs than a command assigns. Nothing may crash Octave.
1;

function x = one_output(varargin)
  x = hostprobe(varargin{:});
end

function [a, b] = two_outputs(varargin)
  [a, b] = hostprobe(varargin{:});
end

function s = nested(depth)
  s = 1;
  for k = 1:depth
    s = struct('a', s);
  end
end

function kib = rss_kib()
  status = fileread('/proc/self/status');
  kib = str2double(regexp(status, 'VmRSS:\s+(\d+)', 'tokens', 'once'){1});
end

% ---- Depth: 64 nested structs cross both ways; one more is refused with the limit named.
s = nested(64);
check(isequal(hostprobe('echo', s), s), 'a struct 64 deep comes back unchanged');
msg = expect_error(@() hostprobe('echo', nested(65)), 'hostprobe:argumentTooDeep');
check(~isempty(strfind(msg, '64')) && ~isempty(strfind(msg, 'argument 2')), 'the limit is named: %s', msg);
deep = nested(20000);
before = rss_kib();
for k = 1:3
  expect_error(@() hostprobe('echo', deep), 'hostprobe:argumentTooDeep');
end
check(rss_kib() - before < 10240, 'refusing a 20000-deep struct costs no memory (%d KiB)', rss_kib() - before);
clear deep

% ---- Width: many fields, many elements, unchanged and in order.
names = arrayfun(@(k) sprintf('f%d', k), 1:5000, 'UniformOutput', false);
wide = cell2struct(num2cell(1:5000), names, 2);
check(isequal(hostprobe('echo', wide), wide), '5000 fields');
many = struct('v', num2cell(1:50000));
back = hostprobe('echo', many);
check(isequal(size(back), [1 50000]) && back(end).v == 50000 && back(1).v == 1, '50000 struct elements');

% ---- Classes: each either reaches the module as its class or is refused by name; inside
% a struct the ones the host does not model come back as they came.
classes = {
  % value                         as the module sees it, or the reason it is refused
  int8(-1),                        'int8'
  int32(7),                        'int32'
  uint16(7),                       'uint16'
  uint32(7),                       'uint32'
  int64(-7),                       'int64'
  zeros(0, 3),                     'double'
  true(0, 0),                      'logical'
  '',                              'string'
  struct('a', {}),                 'struct'
  {1, 'a'},                        'hostprobe:unsupportedClass'
  1 + 2i,                          'hostprobe:unsupportedClass'
  sparse(eye(2)),                  'hostprobe:unsupportedClass'
  @sin,                            'hostprobe:unsupportedClass'
  ['ab'; 'cd'],                    'hostprobe:unsupportedClass'
  single(1i),                      'hostprobe:unsupportedClass'
};
for k = 1:rows(classes)
  [value, expected] = classes{k, :};
  if any(expected == ':')
    expect_error(@() hostprobe('classes', value), expected);
    inside = struct('v', {value});
    check(isequal(hostprobe('echo', inside), inside), 'row %d inside a struct comes back unchanged', k);
  else
    check(strcmp(hostprobe('classes', value), expected), 'row %d seen as %s', k, expected);
    check(isequal(hostprobe('echo', value), value), 'row %d comes back unchanged', k);
  end
end

% ---- Text: only ASCII passes; bytes that are not UTF-8 never decode to ASCII.
texts = {
  % bytes                          what the module says
  double('224.0.0.10'),            ''
  200,                             'hostprobe:nonAscii'  % a lone lead byte
  [200 65],                        'hostprobe:nonAscii'  % lead byte, then ASCII
  128,                             'hostprobe:nonAscii'  % stray continuation byte
  [192 128],                       'hostprobe:nonAscii'  % overlong NUL
  [224 128 174],                   'hostprobe:nonAscii'  % overlong '.'
  [237 160 128],                   'hostprobe:nonAscii'  % a surrogate
  [244 144 128 128],               'hostprobe:nonAscii'  % beyond U+10FFFF
  [245 128 128 128],               'hostprobe:nonAscii'
  [99 97 102 195 169],             'hostprobe:nonAscii'  % valid UTF-8, not ASCII
  [240 159 152 128],               'hostprobe:nonAscii'  % valid 4-byte UTF-8
  [49 0 50],                       'hostprobe:nonAscii'  % an embedded NUL
};
for k = 1:rows(texts)
  [bytes, expected] = texts{k, :};
  if isempty(expected)
    check(strcmp(hostprobe('ascii', char(bytes)), char(bytes)), 'text row %d', k);
  else
    expect_error(@() hostprobe('ascii', char(bytes)), expected);
  end
end
expect_error(@() hostprobe('ascii', ''), '');  % empty text: the module's own refusal

% ---- Outputs: as many slots as asked for, none for a bare call.
clear ans
hostprobe('slots');
check(~exist('ans', 'var'), 'a call without outputs returns nothing');
check(one_output('slots') == 1, 'one output asked, one slot');
[a, b] = hostprobe('assign', 2);
check(a == 1 && b == 2, 'two outputs');
msg = expect_error(@() one_output('assign', 3), 'hostprobe:argumentIndex');
wording = 'hostprobe: ArgumentList index out of range. The call';  % Octave names the module first
check(strncmp(msg, wording, numel(wording)), 'MATLAB''s wording first: %s', msg);
check(~isempty(strfind(msg, 'asked for 1 output;')) && ~isempty(strfind(msg, 'assigns 3')), ...
      'the counts are named: %s', msg);
hostprobe('none');
msg = expect_error(@() one_output('none'), 'MATLAB:unassignedOutputs');
wording = 'One or more output arguments not assigned during call to ''hostprobe''.';
check(strcmp(msg, wording), 'MATLAB''s wording, nothing added by the host: %s', msg);
expect_error(@() two_outputs('assign', 1), 'MATLAB:unassignedOutputs');

% ---- A returned array belongs to the caller alone: clearing it gives its memory back at
% once, not only at the module's next call.
clear a b
before = proc_snapshot().rss_kib;
a = zeros(5e7, 1, 'int16');  % 95 MiB
b = hostprobe('increment', a);  % a new array of the same size
clear a b
row = rss_row('a returned 95 MiB array, cleared', before, proc_snapshot().rss_kib, 20 * 1024);
check(row.held, '%s: resident memory %s (allowed %s)', row.check, row.measured, row.limit);
