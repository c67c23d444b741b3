% Bad input is an error with an identifier and takes nothing from the stream; commands that
% cannot act do nothing.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23252;

pulsetap(9);
pulsetap(-1);
pulsetap(2, zeros(6672, 1));   % before START: nothing happens
pulsetap(0);                   % STOP before START only reports

expect_error(@() pulsetap(6, 5, port), 'pulsetap:badArgument');
expect_error(@() pulsetap(6, "127.0.0.\xc3\xa9", port), 'pulsetap:nonAscii');
expect_error(@() pulsetap('start'), 'pulsetap:badArgument');
expect_error(@() pulsetap(2.5), 'pulsetap:badArgument');
pulsetap(6, '127.0.0.1', port);
pulsetap(1);
expect_error(@() pulsetap(1), '');   % the socket is taken by the running producer
expect_error(@() pulsetap(2, zeros(6671, 1)), 'pulsetap:arrayTooSmall');
expect_error(@() pulsetap(3, zeros(1067520, 1)), 'pulsetap:badArgument');
expect_error(@() pulsetap(4, int16(zeros(16996, 1))), 'pulsetap:badArgument');
expect_error(@() pulsetap(5, zeros(2039519, 1, 'int16')), 'pulsetap:arrayTooSmall');
expect_error(@() pulsetap(2), '');
pulsetap(0);
clear pulsetap;
