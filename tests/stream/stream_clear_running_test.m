% Clearing the module while it acquires stops the producer and frees the socket.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
port = 23253;
for round = 1:2
  pulsetap(6, '127.0.0.1', port);
  pulsetap(1);          % would fail at "bind" if the last round's socket were still open
  pulsetap(8);
  clear pulsetap;
end
