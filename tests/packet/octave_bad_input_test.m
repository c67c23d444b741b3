% Every command with what a careless script passes, fewer outputs than a request sets
% among it. Each row raises its error (or is the documented no-op) without taking a packet and without changing the module's state: the
% packets queued before the table are all still there after it, in order, acquisition still
% runs on the same address, and the module works as usual afterwards.
1;  % a script file, with the helpers below

function [status, out] = two(varargin)
  % A call with both outputs requested, as a caller that wants the array writes it.
  [status, out] = pulsetap(varargin{:});
end

function [status, cip, yaw, el, lat, lon] = five(varargin)
  % One output short of what GET_UAS_CIP sets: it must fail before it takes a packet.
  [status, cip, yaw, el, lat] = pulsetap(varargin{:});
end

function [status, cip, yaw, el, lat, lon] = six(varargin)
  [status, cip, yaw, el, lat, lon] = pulsetap(varargin{:});
end

function s = figures()
  s = pulsetap(8);
end

addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'packet'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'radarsim'));
radarsim = fullfile(getenv('BUILD_DIR'), 'tools', 'radarsim');
P = 13856;
STOP = 0; START = 1; INIT_PRI_UAS = 2; GET_UAS_CIP = 3; INIT_PRI_WX = 4; GET_WX_CIP = 5; SET_LISTENING_ADDR = 6;

% What a careless script passes as the command code (the table every module shares), and
% START_FILE, which this build answers by doing nothing.
code_rows = [command_code_rows('pulsetap', [10 -1]); {
  'START_FILE (does nothing)',      @() pulsetap(7),                ''
}];

% The commands that take an array, with every wrong one: nothing is taken before the check.
command_rows = {};
arrays = {
  %  command        class     needed
  'INIT_PRI_UAS',  'double',  6928
  'GET_UAS_CIP',   'int16',   1108480
  'INIT_PRI_WX',   'double',  6928
  'GET_WX_CIP',    'int16',   207840
};
codes = [INIT_PRI_UAS, GET_UAS_CIP, INIT_PRI_WX, GET_WX_CIP];
for k = 1:rows(arrays)
  [name, cls, needed] = arrays{k, :};
  code = codes(k);
  other = 'int16';
  if strcmp(cls, 'int16')
    other = 'double';
  end
  command_rows = [command_rows; {
    [name ' without its array'],       @() two(code),                           'pulsetap:argumentIndex'
    [name ' with a char row'],         @() two(code, repmat('a', 1, needed)),   'pulsetap:badArgument'
    [name ' with a char column'],      @() two(code, repmat('a', needed, 1)),   'pulsetap:unsupportedClass'
    [name ' with logical'],            @() two(code, true(needed, 1)),          'pulsetap:badArgument'
    [name ' with complex'],            @() two(code, complex(zeros(needed, 1, cls))), 'pulsetap:unsupportedClass'
    [name ' with a cell'],             @() two(code, {zeros(needed, 1, cls)}),  'pulsetap:unsupportedClass'
    [name ' with a struct'],           @() two(code, struct('a', zeros(needed, 1, cls))), 'pulsetap:badArgument'
    [name ' with the other class'],    @() two(code, zeros(needed, 1, other)),  'pulsetap:badArgument'
    [name ' with single'],             @() two(code, zeros(needed, 1, 'single')), 'pulsetap:badArgument'
    [name ' with an empty array'],     @() two(code, zeros(0, 1, cls)),         'pulsetap:arrayTooSmall'
    [name ' one element short'],       @() two(code, zeros(needed - 1, 1, cls)), 'pulsetap:arrayTooSmall'
    [name ' with a scalar'],           @() two(code, zeros(1, 1, cls)),         'pulsetap:arrayTooSmall'
    [name ' with no output asked for'], @() pulsetap(code, zeros(needed, 1, cls)), 'pulsetap:argumentIndex'
  }]; %#ok<AGROW>
end
command_rows = [command_rows; {
  'GET_UAS_CIP with two outputs',      @() two(GET_UAS_CIP, zeros(1108480, 1, 'int16')),  'pulsetap:argumentIndex'
  'GET_UAS_CIP with five outputs',     @() five(GET_UAS_CIP, zeros(1108480, 1, 'int16')), 'pulsetap:argumentIndex'
}];
command_rows = [command_rows; {
  'SET_LISTENING_ADDR without text',   @() pulsetap(SET_LISTENING_ADDR),        'pulsetap:argumentIndex'
  'SET_LISTENING_ADDR with a number',  @() pulsetap(SET_LISTENING_ADDR, 5),     'pulsetap:badArgument'
  'SET_LISTENING_ADDR with logical',   @() pulsetap(SET_LISTENING_ADDR, true),  'pulsetap:badArgument'
  'SET_LISTENING_ADDR with a cell',    @() pulsetap(SET_LISTENING_ADDR, {'127.0.0.1'}), 'pulsetap:unsupportedClass'
  'SET_LISTENING_ADDR with a struct',  @() pulsetap(SET_LISTENING_ADDR, struct('a', '1')), 'pulsetap:badArgument'
  'SET_LISTENING_ADDR with empty text', @() pulsetap(SET_LISTENING_ADDR, ''),   'pulsetap:badArgument'
  'SET_LISTENING_ADDR non-ASCII',      @() pulsetap(SET_LISTENING_ADDR, '127.0.0.ü'), 'pulsetap:nonAscii'
  'SET_LISTENING_ADDR non-ASCII group', @() pulsetap(SET_LISTENING_ADDR, '224.0.0.10é'), 'pulsetap:nonAscii'
}];
% Texts refused where they are given, each message quoting the value and stating the rule;
% a port, which this build does not take, is refused too (never dropped without a word).
address_rule = 'SET_LISTENING_ADDR takes a dotted IPv4 address, four numbers from 0 to 255 joined by dots';
text_rows = {
  'SET_LISTENING_ADDR with a host name', @() pulsetap(SET_LISTENING_ADDR, 'localhost'), 'pulsetap:badArgument', ...
      [address_rule ': a multicast group such as "224.0.0.10", or an address of this machine such as "127.0.0.1"; "localhost" is a host name']
  'SET_LISTENING_ADDR with 999.1.1.1',  @() pulsetap(SET_LISTENING_ADDR, '999.1.1.1'), 'pulsetap:badArgument', ...
      '"999.1.1.1" has a number above 255 ("999")'
  'SET_LISTENING_ADDR with a port in the text', @() pulsetap(SET_LISTENING_ADDR, '127.0.0.1:13251'), 'pulsetap:badArgument', ...
      '"127.0.0.1:13251" has a port in it: give the address alone (the packet build listens on port 13251 always)'
  'SET_LISTENING_ADDR with a port',     @() pulsetap(SET_LISTENING_ADDR, '224.0.0.10', 13251), 'pulsetap:badArgument', ...
      'SET_LISTENING_ADDR of the packet build takes the address alone'
  'QUIET with text',                    @() pulsetap('QUIET', 'x'), 'pulsetap:badArgument', ...
      'QUIET takes true or false (1 or 0), but the text "x" (char or string) was given'
  'QUIET with 2',                       @() pulsetap('QUIET', 2), 'pulsetap:badArgument', 'QUIET takes true or false (1 or 0), got 2'
  'SET_INTERFACE without a card',       @() pulsetap('SET_INTERFACE'), 'pulsetap:argumentIndex', ''
  'SET_INTERFACE with a number',        @() pulsetap('SET_INTERFACE', 2), 'pulsetap:badArgument', 'but a double array was given'
  'SET_INTERFACE with no such card',    @() pulsetap('SET_INTERFACE', 'enp3s0'), 'pulsetap:badInterface', ...
      'SET_INTERFACE: this machine has no network interface named "enp3s0" (its interfaces: lo 127.0.0.1'
  'SET_INTERFACE with no card''s address', @() pulsetap('SET_INTERFACE', '10.9.9.9'), 'pulsetap:badInterface', ...
      'no network interface of this machine has the address "10.9.9.9"'
};
command_rows = [command_rows, repmat({''}, rows(command_rows), 1); text_rows];

% Stopped (before any START): the command codes only; the acquisition commands answer as
% stopped there (Lifecycle tests in C++).
check_bad_input_table('pulsetap (stopped)', code_rows);
s = figures();
check(s.datagramsReceived == 0 && isnan(s.secondsSinceLastDatagram), 'the table started nothing');

pulsetap(SET_LISTENING_ADDR, '127.0.0.1');  % unicast, so no private namespace is needed
pulsetap(START);
check(system(sprintf('%s --group 127.0.0.1 --count 25 --rate 2000 --first-seq 1000 > /dev/null', radarsim)) == 0, ...
      'radarsim sends 25 packets');
started = tic;
while figures().queueLevel < 25 && toc(started) < 5
  pause(0.01);
end
check(figures().queueLevel == 25, 'all 25 packets queued before the table');

check_bad_input_table('pulsetap (running)', [code_rows, repmat({''}, rows(code_rows), 1); command_rows]);

% Nothing was taken and nothing stopped: the 25 packets still wait, and the first
% INIT_PRI_UAS takes packet 1000 and its 20 warm-up packets.
s = figures();
check(s.queueLevel == 25 && s.datagramsAccepted == 25, 'no packet taken by the table (%d queued)', s.queueLevel);
[st, pri] = two(INIT_PRI_UAS, zeros(6928, 1));
check(st == 1 && isequal(pri, double(radar_expected_samples(1020, 0, 6928))), 'the PRI is packet 1020''s');
% Still listening on 127.0.0.1: a CIP of the next 80 packets follows on without a gap.
check(system(sprintf('%s --group 127.0.0.1 --count 80 --rate 4000 --first-seq 1025 > /dev/null', radarsim)) == 0, ...
      'radarsim sends 80 more');
[st, cip] = six(GET_UAS_CIP, zeros(6928, 160, 'int16'));
check(st == 1 && isequal(cip(:), radar_expected_samples(1021, 0, 80 * P)), 'a CIP of packets 1021 to 1100');
s = figures();
check(s.sequenceGaps == 0 && s.packetsMissing == 0 && s.droppedLength == 0, 'no loss counted');
pulsetap(STOP);

% The simulator, given a careless command line, names what is wrong and sends nothing.
sim_rows = {
  '--bogus',                      'unknown flag --bogus'
  '--allow-real-net --count 3',   'unknown flag --allow-real-net'
  '--count',                      '--count needs a value'
  '--rate fast',                  '--rate needs a whole number'
  '--first-seq 4294967296',       '--first-seq must be at most 4294967295'
};
for k = 1:rows(sim_rows)
  [st, text] = system(sprintf('%s --group 127.0.0.1 %s 2>&1', radarsim, sim_rows{k, 1}));
  check(st == 2 && ~isempty(strfind(text, sim_rows{k, 2})), 'radarsim %s: status %d, "%s"', sim_rows{k, 1}, st, strtrim(text));
end
