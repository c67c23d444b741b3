% make soak, block of the packet build of pulsetap: 100 START/STOP cycles on the multicast
% group with the radar simulator sending in some, silent in others and a consumer taking
% CIPs in others, a clear while running in every 10; then 10^6 radar packets at half the
% packet build's loss-free rate with a consumer taking UAS CIPs, every sample checked
% against the simulator's ramp, and every loss figure at 0. Prints its rows for
% scripts/soak.sh.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tests', 'packet'));
if ~inside_isolated_network()
  error('soak:notIsolated', 'pulsetap joins multicast: run this through scripts/run-isolated.sh');
end
module = 'pulsetap-packet';
print_lifecycle_rows(module, packet_lifecycle(100, 10, '224.0.0.10'));

% Half the loss-free rate the benchmark measured, where it has run; else 10,000 packets/s.
rate = 10000;
results = fullfile(getenv('REPO_DIR'), 'bench', 'RESULTS.md');
if exist(results, 'file')
  found = regexp(fileread(results), 'packet build[^\n]*loss-free[^\n]*?([0-9][0-9,]*) packets/s', 'tokens', 'once');
  if ~isempty(found)
    rate = floor(str2double(strrep(found{1}, ',', '')) / 2);
  end
end
total = 1e6;
P = 13856;
CIP = 80 * P;
% Sample i of packet n is mod(n * 13856 + i, 65536) as int16, so a CIP of consecutive
% packets is a ramp; every CIP is compared whole with a slice of this one.
ramp = int16(mod((0:65535 + CIP - 1)', 65536) - 65536 * (mod((0:65535 + CIP - 1)', 65536) >= 32768));
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');

pulsetap(6, '224.0.0.10');
pulsetap(1);
pid = start_process(sprintf('%s --rate %d --count %d > /dev/null', sim, rate, total));
cips = 0; bad = 0; timeouts = 0; high = 0;
try
  [st, ~] = pulsetap(2, zeros(6928, 1));  % packet 0 and 20 warm-up packets
  next = 21;
  buffer = zeros(6928, 160, 'int16');
  while next + 80 <= total
    [st, cip, ~, ~, ~, ~] = pulsetap(3, buffer);
    if st ~= 1
      timeouts = timeouts + 1;
      break;
    end
    offset = mod(next * P, 65536);
    if ~isequal(cip(:), ramp(offset + 1:offset + CIP))
      bad = bad + 1;
    end
    next = next + 80;
    cips = cips + 1;
    if mod(cips, 100) == 0
      high = max(high, pulsetap(8).queueLevel);
    end
  end
  waitpid(pid); pid = 0;  % the sender is done: every packet it sent has come
  started = tic;
  while pulsetap(8).datagramsReceived < total && toc(started) < 5
    pause(0.05);
  end
  s = pulsetap(8);
catch err
  stop_process(pid);
  rethrow(err);
end
stop_process(pid);
pulsetap(0);

rows = [lifecycle_row('packets sent, rate', sprintf('%d at %d/s', total, rate), '', true), ...
        lifecycle_row('CIPs taken, every sample checked', sprintf('%d, %d wrong, %d timed out', cips, bad, timeouts), ...
                      sprintf('%d, 0 wrong', floor((total - 21) / 80)), ...
                      cips == floor((total - 21) / 80) && bad == 0 && timeouts == 0), ...
        lifecycle_row('datagrams received / accepted', sprintf('%d / %d', s.datagramsReceived, s.datagramsAccepted), ...
                      sprintf('%d / %d', total, total), s.datagramsReceived == total && s.datagramsAccepted == total), ...
        lifecycle_row('dropped (length, queue full, kernel)', ...
                      sprintf('%d, %d, %d', s.droppedLength, s.droppedQueueFull, s.droppedKernel), '0, 0, 0', ...
                      s.droppedLength == 0 && s.droppedQueueFull == 0 && s.droppedKernel == 0), ...
        lifecycle_row('sequence gaps, packets missing', sprintf('%d, %d', s.sequenceGaps, s.packetsMissing), '0, 0', ...
                      s.sequenceGaps == 0 && s.packetsMissing == 0), ...
        lifecycle_row('queue level seen by the consumer', sprintf('max %d (high-water %d)', high, s.queueHighWater), ...
                      '', true)];
print_lifecycle_rows(module, rows);
