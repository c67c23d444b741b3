% The packet build where IP fragments go missing: reassembly_test.py runs this in the
% receiving namespace of a veth pair, with SENDER (the radarsim command that sends SENT
% packets and leaves one fragment out of LEFT_OUT of them) and INTERFACE (the receiving
% end). Every packet sent is received, dropped at the socket or not reassembled, exactly,
% and DEBUG's fields say which.
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
sent = str2double(getenv('SENT'));
leftOut = str2double(getenv('LEFT_OUT'));

pulsetap('QUIET', true);
pulsetap(1);  % START on 224.0.0.10:13251
s = pulsetap(8);
check(s.droppedReassembly == 0 && s.reassemblyTimeouts == 0 && s.droppedInterface == 0, ...
      'nothing lost on the way at START: %g, %g, %g', s.droppedReassembly, s.reassemblyTimeouts, s.droppedInterface);
sim = start_process(getenv('SENDER'));
[~, simStatus] = waitpid(sim);
check(WIFEXITED(simStatus) && WEXITSTATUS(simStatus) == 0, 'radarsim ended with status %d', simStatus);

% A packet missing a fragment counts once the kernel gives it up: 1 s after its last
% fragment came (net.ipv4.ipfrag_time in this namespace).
started = tic;
do
  pause(0.2);
  s = pulsetap(8);
  accounted = s.datagramsReceived + s.droppedKernel + s.droppedReassembly;
until accounted >= sent || toc(started) > 60
fprintf('figure droppedKernel=%d\nfigure packetsMissing=%d\n', s.droppedKernel, s.packetsMissing);
check(accounted == sent, 'sent %d = received %d + dropped at the socket %d + not reassembled %d', ...
      sent, s.datagramsReceived, s.droppedKernel, s.droppedReassembly);
check(s.droppedReassembly == leftOut && s.reassemblyTimeouts == leftOut, ...
      'not reassembled %d, timed out %d, where %d packets lost a fragment', ...
      s.droppedReassembly, s.reassemblyTimeouts, leftOut);
check(s.droppedInterface == 0, 'the veth end dropped %d frames', s.droppedInterface);
check(s.datagramsAccepted == s.datagramsReceived, 'every packet received is accepted');
check(s.packetsMissing == s.droppedKernel + s.droppedReassembly, ...
      'packetsMissing %d = dropped at the socket %d + not reassembled %d', ...
      s.packetsMissing, s.droppedKernel, s.droppedReassembly);

pulsetap(0);  % STOP: says where the packets went, and DEBUG keeps the figures
after = pulsetap(8);
check(after.droppedReassembly == leftOut && after.droppedInterface == 0, 'STOP keeps the figures');
clear pulsetap;
