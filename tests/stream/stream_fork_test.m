% A child forked from Octave with the stream build loaded inherits no duty: it neither
% joins the producer (a thread the child does not have) nor frees the queue (its blocks are
% kept out of children), so its exit is prompt and clean at load, while acquiring and
% after STOP.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23254;
pulsetap(6, '127.0.0.1', port);
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'streamsim');
check_fork_children('pulsetap (stream build)', @(code) pulsetap(code), ...
                    sprintf('%s --mode uas --port %d --rate 1000 --count 5000', sim, port));
clear pulsetap;
