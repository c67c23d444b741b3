% Every array class the modules use crosses the Octave host both ways unchanged.

% Inputs arrive with the classes the module expects.
check(strcmp(hostprobe('classes', 1, single(1), int16(1), uint8(1), uint64(1), struct('a', 1), 'txt', true), ...
             'double single int16 uint8 uint64 struct string logical'), 'classes as seen by the module');

% Echo keeps class, shape and values, also at the extremes of each class.
values = {[1.5 -2; 3 4], single([1 2 3]), int16([-32768 0 32767]), uint8([0 255]), ...
          uint64([0 18446744073709551615]), logical([1 0 1])};
for k = 1:numel(values)
  back = hostprobe('echo', values{k});
  check(isequal(back, values{k}) && strcmp(class(back), class(values{k})) && isequal(size(back), size(values{k})), ...
        'echo of a %s', class(values{k}));
end

% A module's write never changes the caller's array (values, not references).
x = int16(1:5);
y = hostprobe('increment', x);
check(isequal(x, int16(1:5)) && isequal(y, int16(2:6)), 'increment wrote into the caller''s copy');
big = zeros(6928, 160, 'int16');
big2 = hostprobe('increment', big);
check(all(big(:) == 0) && all(big2(:) == 1) && isequal(size(big2), [6928 160]), 'large int16 array');

% An array the module keeps past the call and writes later: what was returned before, and
% the caller's own variable, keep their values.
x = int16(1:3);
y = hostprobe('keep', x);
z = hostprobe('bumpkept');
w = hostprobe('bumpkept');
check(isequal(x, int16(1:3)) && isequal(y, int16(1:3)) && isequal(z, int16(2:4)) && isequal(w, int16(3:5)), ...
      'kept array written after it was returned');
y = hostprobe('increment', big);
clear big2
check(all(y(:) == 1) && all(big(:) == 0), 'outputs stay as returned');

% Struct fields by position; a twelfth field and a cell value come back unchanged.
s = struct('z', 0, 'a', 0, 'keep', {{'cell', 2}});
t = hostprobe('fill', s);
check(isequal(fieldnames(t), {'z'; 'a'; 'keep'}), 'field order');
check(t.z == 1 && t.a == 2 && t.keep == 3, 'fill by position');
u = hostprobe('echo', struct('name', 'abc', 'list', {{1, 'two'}}));
check(strcmp(u.name, 'abc') && iscell(u.list) && isequal(u.list, {1, 'two'}), 'struct with char and cell fields');

% Values of every class the modules return.
[d, f, i, u8, u64, st, str] = hostprobe('make');
check(isequal(d, [1.5 -2 3.25]) && isa(f, 'single') && f == 1.5, 'double and single');
check(isa(i, 'int16') && isequal(i, int16([-32768 2; 1 32767])), 'int16 matrix');
check(isa(u8, 'uint8') && u8 == 255 && isa(u64, 'uint64') && u64 == intmax('uint64'), 'uint8 and uint64');
check(st.alpha == 1 && strcmp(st.beta, 'two') && strcmp(str, 'text'), 'struct and text');

% Text: a char row is a one-element string; non-ASCII text is refused by the module.
check(strcmp(hostprobe('ascii', '224.0.0.10'), '224.0.0.10'), 'ascii text');
expect_error(@() hostprobe('ascii', ['caf' char([195 169])]), 'hostprobe:nonAscii');

% Checked command codes: a NaN never becomes 0.
check(hostprobe('int32', int32(3)) == 3 && hostprobe('int32', 3) == 3, 'int32 conversion');
expect_error(@() hostprobe('int32', NaN), 'hostprobe:badArgument');
expect_error(@() hostprobe('int32', 2.5), 'hostprobe:badArgument');

% Errors carry module:reason identifiers; classes the host does not model are named.
msg = expect_error(@() hostprobe('error'), 'hostprobe:requested');
check(~isempty(strfind(msg, 'raised an error on request')), 'error text');
% A long message arrives whole: the host cuts none, however long.
for n = [4200 100000]
  msg = expect_error(@() hostprobe('error', n), 'hostprobe:requested');
  check(numel(msg) >= n && strcmp(msg(end-4:end), '(end)'), 'a %d-character message arrives as %d characters', ...
        n, numel(msg));
end
msg = expect_error(@() hostprobe('classes', {1}), 'hostprobe:unsupportedClass');
check(~isempty(strfind(msg, 'argument 2 is a cell array')), 'names the argument: %s', msg);
expect_error(@() hostprobe('classes', 1 + 2i), 'hostprobe:unsupportedClass');
expect_error(@() hostprobe('classes', sparse(1)), 'hostprobe:unsupportedClass');
expect_error(@() hostprobe('echo'), 'hostprobe:argumentIndex');

% One module object lives until clear; clear runs its exit handler and starts afresh.
n1 = hostprobe('calls');
n2 = hostprobe('calls');
check(n2 == n1 + 1, 'the object keeps its state between calls');
clear hostprobe
check(hostprobe('calls') == 1, 'clear deletes the object; the next call makes a new one');
