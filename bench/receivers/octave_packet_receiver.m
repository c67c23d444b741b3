% The packet build as a user drives it from Octave: START on the radar's group, then
% GET_UAS_CIP over and over with one int16 array, until BENCH_COUNT packets were taken or a
% request gives up (nothing came for its silence limit: the sender is done, or packets were
% lost and the last CIP cannot fill). Environment: BENCH_MEX (the folder holding the packet
% build), BENCH_COUNT. Prints "ready" once started and one key=value line for the benchmark
% harness at the end, with the DEBUG figures that say where any loss went.
addpath(getenv('BENCH_MEX'));
count = str2double(getenv('BENCH_COUNT'));
cips = floor(count / 80);
pulsetap('QUIET', true);
pulsetap('START');
printf('ready granted_rcvbuf=0\n'); fflush(stdout);
cip = zeros(6928, 160, 'int16');
taken = 0; t0 = [];
while taken < cips
  [status, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', cip);
  if status ~= 1, break; end
  if isempty(t0), t0 = tic; end
  taken = taken + 1;
end
seconds = 0; if ~isempty(t0), seconds = toc(t0); end
d = pulsetap('DEBUG');
printf(['mode=octave-packet-module accepted=%d seconds=%.3f dbg_datagramsAccepted=%d dbg_droppedKernel=%d ' ...
        'dbg_queueHighWater=%d dbg_queueUnreadyBlocks=%d dbg_receiveBufferBytes=%d\n'], taken * 80, seconds, ...
       d.datagramsAccepted, d.droppedKernel, d.queueHighWater, d.queueUnreadyBlocks, d.receiveBufferBytes);
fflush(stdout);
pulsetap('STOP');
