function [yaw, el, lat, lon] = radar_expected_navigation(seq)
  % [yaw, el, lat, lon] = radar_expected_navigation(seq): the single-precision navigation
  % values radarsim puts into the packet numbered seq.
  n = double(seq);
  yaw = single(mod(n, 3600) / 10);
  el = single(mod(n, 1000) / 100 - 5);
  lat = single(40 + mod(n, 10000) * 1e-5);
  lon = single(-105 - mod(n, 10000) * 1e-5);
end
