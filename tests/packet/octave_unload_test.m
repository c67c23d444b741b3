% `clear pulsetap` while the listener runs returns promptly and leaves no thread behind; a
% few START/STOP cycles in every state leave no descriptor, thread or memory behind, STOP
% is prompt in every state, and Octave can still fork while packets arrive. make soak runs
% the same cycles a hundred times (tests/soak/packet_soak.m).
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tests', 'packet'));
threads = @() numel(dir('/proc/self/task')) - 2;  % without . and ..
before = threads();
pulsetap(6, '127.0.0.1');
pulsetap(1);
% The listener, the queue's tending thread and its helpers (as many as the cores allow).
check(threads() >= before + 2, 'START made a listener and a tending thread (%d -> %d threads)', before, threads());
tic;
clear pulsetap;
check(toc < 1, 'clear took %g s', toc);
check(threads() == before, 'a thread outlived the module (%d -> %d)', before, threads());
% The module loads again as new.
[st, pri] = pulsetap(2, ones(6928, 1));
check(st == 0 && all(pri == 1), 'fresh module answers as stopped');
clear pulsetap;

% Unicast, so this needs no private namespace.
require_rows_held('pulsetap (packet build)', packet_lifecycle(4, 4, '127.0.0.1'));
