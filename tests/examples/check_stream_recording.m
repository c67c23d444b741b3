function check_stream_recording(buildDir, dataDir)
% stream_recording writes what arrived; read_recording finds the PRIs in it, and the PRI
% the module returned is in the recording where the marker puts it.
addpath(fullfile(buildDir, 'mex', 'stream'));
cleanup = onCleanup(@() clear('pulsetap'));
r = stream_recording(1.5, dataDir, 1);
check(r.cips == 1 && r.timeouts == 0, 'expected one CIP, got %d (%d time-outs)', r.cips, r.timeouts);
check(r.bytes > 0 && mod(r.bytes, 8192) == 0, 'recording of %d bytes', r.bytes);
check(strncmp(r.file, dataDir, numel(dataDir)), 'recording %s is not in %s', r.file, dataDir);

b = read_recording(r.file, 'uas');
check(b.datagrams == r.bytes / 8192, 'read_recording counts %d datagrams', b.datagrams);
check(numel(b.markers) >= 2 && b.priLength == 6672, 'expected UAS markers 6672 apart, got %g', b.priLength);
stream = double(b.samples(:));
pri = r.pri(:);
found = false;
for m = b.markers
  first = m + 6656;
  if first + 6671 <= numel(stream) && isequal(stream(first:first + 6671), pri)
    found = true;
    break;
  end
end
check(found, 'the PRI the module returned is not in the recording after a marker');
end
