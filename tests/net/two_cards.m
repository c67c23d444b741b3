% Run by two_cards_test.sh, in a namespace with the multicast route on kva1 and the senders
% (in the namespace SENDER enters) on the far side of kva2. For each module, one row: what it
% listens on, how its sender sends N datagrams over kva2, and how many arrived.
1;  % a script file, with the helpers below

function n = packets_received(module)
  c = feval(module, 'DEBUG');
  n = c.datagramsReceived;
end

function n = imu_records(module)
  % navwatch keeps the newest record only: the count is the newest record's number + 1 (the
  % simulator numbers its records from 0), 0 when none is new.
  s = cell2struct(num2cell(zeros(1, 11)), {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', ...
                                            'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'}, 2);
  [status, r] = feval(module, 'TIME', s);
  n = 0;
  if status == 0
    n = double(r.startticks) + 1;
  end
end

function got = wait_for(module, received, count)
  % Until `count` have arrived (or 30 s); navwatch's TIME reports a record once, so the
  % highest count seen is kept.
  started = tic;
  got = received(module);
  while got < count && toc(started) < 30
    pause(0.05);
    got = max(got, received(module));
  end
end

function send(command)
  check(system([getenv('SENDER') ' ' command ' --allow-real-network > /dev/null']) == 0, 'sender: %s', command);
end

tools = fullfile(getenv('BUILD_DIR'), 'tools');
mex = fullfile(getenv('BUILD_DIR'), 'mex');
N = 200;
% {module, folder, what to do before START, the card named, the sender, the count, the request
%  that needs a running acquisition, the count after a second sending (pulsetap counts since
%  START, navwatch's records are numbered from 0 again)}
cases = {
  'pulsetap', 'packet', @() [], 'kva2', ...
      sprintf('%s/radarsim --rate 2000 --count %d', tools, N), N, @packets_received, ...
      @() call_with_outputs(2, @pulsetap, 3, zeros(1108480, 1, 'int16')), 2 * N
  'pulsetap', 'stream', @() pulsetap('SET_LISTENING_ADDR', '239.71.0.5', 23271), '10.71.2.1', ...
      sprintf('%s/streamsim --addr 239.71.0.5 --port 23271 --rate 2000 --count %d', tools, N), N, ...
      @packets_received, @() call_with_outputs(2, @pulsetap, 3, zeros(1067520, 1, 'int16')), 2 * N
  'navwatch', '', @() [], 'kva2', sprintf('%s/imusim --rate 100 --count 20', tools), 20, @imu_records, ...
      @() call_with_outputs(2, @navwatch, 'TIME', struct()), 20
};

for k = 1:rows(cases)
  [module, folder, setup, card, sender, count, received, request, again] = cases{k, :};
  what = strtrim([module ' ' folder]);
  addpath(fullfile(mex, folder));
  clear(module);
  setup();

  % The routing table's card: the datagrams sent over the other one never arrive.
  feval(module, 'START');
  send(sender);
  pause(0.5);  % what the kernel delivers from a finished sender is in the socket by now
  got = received(module);
  check(got == 0, '%s: %d datagrams arrived over the card not joined', what, got);
  feval(module, 'STOP');

  % Refused, each before anything changes: the setting from before still holds.
  feval(module, 'SET_INTERFACE', card);
  msg = expect_error(@() feval(module, 'SET_INTERFACE', 'nosuch9'), [module ':badInterface']);
  check(~isempty(strfind(msg, '"nosuch9"')) && ~isempty(strfind(msg, 'kva2 10.71.2.1')), ...
        '%s: the message quotes the name and lists the cards: %s', what, msg);
  msg = expect_error(@() feval(module, 'SET_INTERFACE', 'kvd0'), [module ':badInterface']);
  check(~isempty(strfind(msg, 'no IPv4')), '%s: a card without IPv4: %s', what, msg);
  expect_error(@() feval(module, 'SET_INTERFACE', '10.71.9.9'), [module ':badInterface']);

  % The named card: every datagram arrives.
  feval(module, 'START');
  send(sender);
  got = wait_for(module, received, count);
  check(got == count, '%s on %s: %d of %d datagrams arrived', what, card, got, count);

  % A card that goes between SET_INTERFACE and START: START refuses and changes nothing, so
  % the running acquisition goes on over its card, and a stopped module stays stopped.
  check(system('ip link add kvg0 type bridge && ip addr add 10.71.3.1/24 dev kvg0 && ip link set kvg0 up') == 0, ...
        'a card to take away');
  feval(module, 'SET_INTERFACE', 'kvg0');
  check(system('ip link del kvg0') == 0, 'the card taken away');
  msg = expect_error(@() feval(module, 'START'), [module ':badInterface']);
  check(~isempty(strfind(msg, '"kvg0"')), '%s: START names the card that went: %s', what, msg);
  send(sender);
  got = wait_for(module, received, again);
  check(got == again, '%s: after the refused START %d datagrams, not %d', what, got, again);
  feval(module, 'STOP');
  expect_error(@() feval(module, 'START'), [module ':badInterface']);
  expect_error(request, [module ':notStarted']);

  feval(module, 'SET_INTERFACE', '');
  clear(module);
  if ~isempty(folder)
    rmpath(fullfile(mex, folder));
  end
end

% A unicast address that is not the named card's own: refused at START.
addpath(fullfile(mex, 'stream'));
pulsetap('SET_LISTENING_ADDR', '127.0.0.1', 23271);
pulsetap('SET_INTERFACE', 'kva2');
msg = expect_error(@() pulsetap('START'), 'pulsetap:badInterface');
check(~isempty(strfind(msg, '"127.0.0.1"')) && ~isempty(strfind(msg, '10.71.2.1')), 'unicast not on the card: %s', msg);
pulsetap('SET_LISTENING_ADDR', '10.71.2.1', 23271);
pulsetap('START');
pulsetap('STOP');
clear pulsetap;
