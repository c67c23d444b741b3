% make soak, block of the stream build of pulsetap: 100 START/STOP cycles with the stream
% simulator sending (and a PRI taken) in some and silent in others, a recording start and a
% clear while running in every 10; prints its rows for scripts/soak.sh.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
addpath(fullfile(getenv('REPO_DIR'), 'tests', 'stream'));
print_lifecycle_rows('pulsetap-stream', stream_lifecycle(100, 10, 23253));
