% A few START/STOP cycles in every producer state, recording starts, and clears while the
% producer runs: no descriptor, thread or memory left behind, and STOP prompt in every state.
% make soak runs the same cycles a hundred times (tests/soak/stream_soak.m).
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
addpath(fullfile(getenv('REPO_DIR'), 'tests', 'stream'));
require_rows_held('pulsetap-stream', stream_lifecycle(6, 3, 23253));
