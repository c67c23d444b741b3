function bench_feed(go, done, limit_s)
% Releases a feeder made by bench_feeder and waits (at most limit_s) until it has finished.
  fclose(fopen(go, 'w'));
  t = tic;
  while ~exist(done, 'file') && toc(t) < limit_s
    pause(0.05);
  end
  pause(0.5);   % the last datagrams reach the queue
  delete(go); if exist(done, 'file'), delete(done); end
end
