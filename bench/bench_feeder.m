function [go, done] = bench_feeder(command)
% Starts `command` in the background, held until the file `go` appears; `done` appears when
% it has finished. Set up before a module's START: once a pulsetap queue is reserved, the
% process's address space can be too large for Octave's system() to start anything.
  base = tempname();
  go = [base '.go']; done = [base '.done'];
  system(sprintf('sh -c ''i=0; while [ ! -e %s ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; %s; touch %s'' > /dev/null 2>&1 &', ...
                 go, command, done));
end
