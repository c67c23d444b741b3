% Every command with what a careless script passes. Each row raises its error (or is the
% documented no-op) without consuming the record that arrived before the table and without
% changing the listener's state; afterwards the module works as usual.
1;  % a script file, with the helpers below

function [status, record] = time2(varargin)
  % TIME with both outputs requested, as a caller that wants the record writes it.
  [status, record] = navwatch(varargin{:});
end

function [status, record] = wait_for_record(s, limit)
  started = tic;
  do
    [status, record] = time2(2, s);
    pause(0.002);
  until status == 0 || toc(started) > limit
end

if ~inside_isolated_network()
  printf('SKIPPED: navwatch joins multicast, so this runs only inside scripts/run-isolated.sh\n');
  return;
end

STOP = 0; START = 1; TIME = 2;
fields = {'hasFix', 'isStable', 'gpstime', 'startticks', 'systimenanos', 'ypr0', 'ypr1', 'ypr2', 'lle0', 'lle1', 'lle2'};
s = cell2struct(num2cell(zeros(1, 11)), fields, 2);
twelve = s; twelve.note = 'kept';
sim = fullfile(getenv('BUILD_DIR'), 'tools', 'imusim');

% What a careless script passes as the command code: the table every module shares.
code_rows = command_code_rows('navwatch', [3 -1]);
% TIME while a listener runs: nothing it cannot fill is taken.
time_rows = {
  'TIME without its struct',        @() time2(TIME),                'navwatch:argumentIndex'
  'TIME with one output only',      @() navwatch(TIME, s),          'navwatch:argumentIndex'
  'TIME with a number',             @() time2(TIME, 5),             'navwatch:wrongClass'
  'TIME with an empty array',       @() time2(TIME, []),            'navwatch:wrongClass'
  'TIME with char',                 @() time2(TIME, 'hasFix'),      'navwatch:wrongClass'
  'TIME with non-ASCII text',       @() time2(TIME, 'ü'),           'navwatch:wrongClass'
  'TIME with logical',              @() time2(TIME, true),          'navwatch:wrongClass'
  'TIME with complex',              @() time2(TIME, 1i),            'navwatch:unsupportedClass'
  'TIME with a cell',               @() time2(TIME, {s}),           'navwatch:unsupportedClass'
  'TIME with a two-field struct',   @() time2(TIME, struct('a', 1, 'b', 2)), 'navwatch:tooFewFields'
  'TIME with ten fields',           @() time2(TIME, rmfield(s, 'lle2')), 'navwatch:tooFewFields'
  'TIME with a field-less struct',  @() time2(TIME, struct()),      'navwatch:tooFewFields'
  'TIME with an empty struct',      @() time2(TIME, s([])),         'navwatch:emptyStruct'
  'TIME with a 0-by-3 struct',      @() time2(TIME, repmat(s, 0, 3)), 'navwatch:emptyStruct'
};
% With no listener TIME returns at once, whatever it is given.
idle_rows = {
  'idle TIME with a number',        @() navwatch(TIME, 5),          ''
  'idle TIME with no struct',       @() navwatch(TIME),             ''
  'idle TIME with a two-field struct', @() navwatch(TIME, struct('a', 1, 'b', 2)), ''
};

check_bad_input_table('navwatch (no listener)', [code_rows; idle_rows]);
% The settings, refused with the value quoted and the rule stated; nothing changes.
check_bad_input_table('navwatch (settings)', {
  'QUIET with text',               @() navwatch('QUIET', 'x'),        'navwatch:badArgument', ...
      'QUIET takes true or false (1 or 0), but the text "x" (char or string) was given'
  'QUIET with an empty array',     @() navwatch('QUIET', []),         'navwatch:badArgument', 'but an empty double array was given'
  'SET_INTERFACE without a card',  @() navwatch('SET_INTERFACE'),     'navwatch:argumentIndex', ''
  'SET_INTERFACE with no such card', @() navwatch('SET_INTERFACE', 'enp3s0'), 'navwatch:badInterface', ...
      'this machine has no network interface named "enp3s0"'
  'SET_INTERFACE with a struct',   @() navwatch('SET_INTERFACE', s),  'navwatch:badArgument', 'but a struct array was given'
});

navwatch(START);
% One record, delivered before the table: system() returns once the simulator has sent it,
% and the listener takes it from the socket long before the table is through.
check(system(sprintf('%s --count 1 > /dev/null', sim)) == 0, 'imusim sends one record');
check_bad_input_table('navwatch (listener running)', [code_rows; time_rows]);

% The record is still unreported, and lands in a twelve-field struct with the twelfth kept.
[status, r] = time2(TIME, twelve);
check(status == 0, 'the record sent before the table is reported after it (status %d)', status);
check(r.startticks == 0 && r.gpstime == uint64(1400000000000) && strcmp(r.note, 'kept'), ...
      'record 0 of the simulator, twelfth field kept');
[status, r] = time2(TIME, s);
check(status == 1 && isequal(r, s), 'nothing else arrived');
% Still running: a second START restarts the listener, which then works as usual.
navwatch(START);

% And it works as usual afterwards.
pid = start_process(sprintf('%s --rate 200 --count 400 > /dev/null', sim));
try
  [status, r] = wait_for_record(s, 5);
  check(status == 0 && r.startticks >= 0, 'records after the table');
  started = tic;
  navwatch(STOP);
  check(toc(started) < 3, 'STOP took %.2f s', toc(started));
catch err
  stop_process(pid);
  rethrow(err);
end
stop_process(pid);
