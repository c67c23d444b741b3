% Bad input gives clear errors with identifiers, and takes no packet.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'radarsim'));

% Codes that do nothing.
pulsetap(7); pulsetap(10); pulsetap(-1); pulsetap(int8(7));
expect_error(@() pulsetap(2.5), 'pulsetap:badArgument');
expect_error(@() pulsetap('start'), 'pulsetap:badArgument');
expect_error(@() pulsetap(), 'pulsetap:argumentIndex');

pulsetap(6, '127.0.0.1');  % unicast, so this part needs no private namespace
radarsim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
pulsetap(1);
check(system(sprintf('%s --group 127.0.0.1 --count 25 --rate 2000 --first-seq 1000 > /dev/null', radarsim)) == 0, ...
      'radarsim');
msg = expect_error(@() pulsetap(2, zeros(6927, 1)), 'pulsetap:arrayTooSmall');
check(~isempty(strfind(msg, 'INIT_PRI_UAS')) && ~isempty(strfind(msg, '6928')), 'message: %s', msg);
expect_error(@() pulsetap(2, zeros(6928, 1, 'int16')), 'pulsetap:badArgument');
msg = expect_error(@() pulsetap(3, zeros(6928, 159, 'int16')), 'pulsetap:arrayTooSmall');
check(~isempty(strfind(msg, '1108480')), 'message: %s', msg);
expect_error(@() pulsetap(3, zeros(6928, 160)), 'pulsetap:badArgument');
expect_error(@() pulsetap(5, zeros(207839, 1, 'int16')), 'pulsetap:arrayTooSmall');
expect_error(@() pulsetap(4, zeros(10, 1)), 'pulsetap:arrayTooSmall');
expect_error(@() pulsetap(2), 'pulsetap:argumentIndex');
expect_error(@() pulsetap(6, 5), 'pulsetap:badArgument');
% Nothing was taken: the first INIT_PRI_UAS still finds packet 1000 and its warm-up.
[st, pri] = pulsetap(2, zeros(6928, 1));
check(st == 1 && isequal(pri, double(radar_expected_samples(1020, 0, 6928))), 'no packet was consumed');
pulsetap(0);
