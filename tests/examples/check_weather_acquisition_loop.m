function check_weather_acquisition_loop(buildDir)
% weather_acquisition_loop: the first CIP starts with the PRI, CIPs join at packet boundaries.
addpath(fullfile(buildDir, 'mex', 'packet'));
cleanup = onCleanup(@() clear('pulsetap'));
r = weather_acquisition_loop(3, "127.0.0.1");
check(r.cips == 3 && r.timeouts == 0, 'expected 3 weather CIPs, got %d (%d time-outs)', r.cips, r.timeouts);
first = r.cipList{1};
check(isequal(first(:, 1), int16(r.pri(:))), 'the first weather CIP does not start with the PRI');
for k = 1:3
  v = reshape(double(typecast(r.cipList{k}(:), 'uint16')), 13856, 15);
  check(all(all(mod(diff(v), 65536) == 1)), 'weather CIP %d: a packet is not one run of samples', k);
  if k > 1
    % radarsim's packets start at a multiple of 32 and end one below the next multiple.
    previous = double(typecast(r.cipList{k - 1}(end), 'uint16'));
    check(mod(previous, 32) == 31 && mod(v(1), 32) == 0, 'weather CIP %d does not begin at a packet start', k);
  end
end
end
