% Every command with what a careless script passes, while acquisition runs with a stream
% queued: each row either fails with its identifier or is the documented no-op, takes no
% datagram and changes no counter; a CIP after the whole table goes on exactly where the PRI
% before it ended, and the module then works as usual. Also the one look from Octave at the
% loss counters of pulsetap(8).
addpath(fullfile(getenv('BUILD_DIR'), 'mex', 'stream'));
addpath(fullfile(getenv('REPO_DIR'), 'tools', 'streamsim'));
tools = fullfile(getenv('BUILD_DIR'), 'tools');
port = 23252;
STOP = 0; START = 1; SET_LISTENING_ADDR = 6; DEBUG = 8;

function text = id_text(id)
  text = id;
  if isempty(id)
    text = 'no error';
  end
end


% Before any START: requests do nothing, STOP only reports, every counter is 0 but the time
% since the last datagram, which is NaN (none was ever expected).
pulsetap(2, zeros(6672, 1));
pulsetap(STOP);
c = pulsetap(DEBUG);
check(isnan(c.secondsSinceLastDatagram), 'secondsSinceLastDatagram NaN before any START');
c = rmfield(c, 'secondsSinceLastDatagram');
check(all(cellfun(@(f) c.(f) == 0, fieldnames(c))), 'all other counters 0 before any START');

pulsetap(SET_LISTENING_ADDR, '127.0.0.1', port);
% PRI 5 is the first the request returns; a PRI and one CIP of 160 PRIs need 271 datagrams.
% The checks below need all of them: a run the kernel dropped some of (a busy machine can
% starve the producer) is accounted for and sent again.
sent = 300;
for attempt = 1:3
  pulsetap(START);
  status = system(sprintf('%s/streamsim --mode uas --port %d --rate 1000 --count %d > /dev/null', tools, port, sent));
  check(status == 0, 'streamsim failed');
  started = tic;
  do
    c = pulsetap(DEBUG);
  until c.datagramsReceived + c.droppedKernel >= sent || toc(started) > 10
  check(c.datagramsReceived + c.droppedKernel == sent, 'received %d + dropped by the kernel %d of %d sent', ...
        c.datagramsReceived, c.droppedKernel, sent);
  if c.droppedKernel == 0
    break;
  end
  printf('attempt %d: the kernel dropped %d of %d datagrams; sending again\n', attempt, c.droppedKernel, sent);
  pulsetap(STOP);
end
check(isequal(fieldnames(c)', {'datagramsReceived', 'datagramsAccepted', 'droppedLength', 'droppedQueueFull', ...
                               'droppedNoMemory', 'droppedKernel', 'droppedReassembly', 'reassemblyTimeouts', ...
                               'droppedInterface', 'droppedSkipped', 'queueLevel', 'queueHighWater', ...
                               'queueCapacity', 'queueReadyBytes', 'queueUnreadyBlocks', 'receiveBufferBytes', ...
                               'secondsSinceLastDatagram', ...
                               'secondsBehind', 'collecting', 'recording'}), ...
      'counter names and order');
check(c.datagramsReceived == sent && c.datagramsAccepted == sent && c.queueLevel == sent, ...
      'every datagram received and queued: %d, %d, %d', c.datagramsReceived, c.datagramsAccepted, c.queueLevel);
check(c.droppedLength == 0 && c.droppedQueueFull == 0 && c.droppedKernel == 0, 'nothing dropped');
check(c.queueHighWater == sent && c.receiveBufferBytes > 0 && c.recording == 0, 'high water, buffer, recording');
check(c.secondsSinceLastDatagram >= 0 && c.secondsSinceLastDatagram < 10, 'a recent datagram');

[s, pri] = pulsetap(2, zeros(6672, 1));
check(s == 1, 'INIT_PRI_UAS status %g', s);
p = streamsim_which_pri(pri(1), 1000);
check(p >= 0 && isequal(pri, double(streamsim_pri('uas', p, 0:6671))), 'the PRI is PRI %d of the stream', p);

uas_pri = 6672; uas_cip = 1067520; wx_pri = 16996; wx_cip = 2039520;
% {what, call, expected identifier ('' = a no-op that raises nothing)}: the command codes
% (the table every module shares), then this build's own rows.
table = [command_code_rows('pulsetap', [9 -1 100]); {
  'START with a cell beside',   @() pulsetap(1, {1}),                       'pulsetap:unsupportedClass'
  'DEBUG with a struct beside', @() pulsetap(8, struct('a', 1)),            ''
  'address: missing',           @() pulsetap(6),                            'pulsetap:argumentIndex'
  'address: number',            @() pulsetap(6, 5, port),                   'pulsetap:badArgument'
  'address: logical',           @() pulsetap(6, true, port),                'pulsetap:badArgument'
  'address: cell',              @() pulsetap(6, {'127.0.0.1'}, port),       'pulsetap:unsupportedClass'
  'address: struct',            @() pulsetap(6, struct('a', 1), port),      'pulsetap:badArgument'
  'address: char matrix',       @() pulsetap(6, ['127.0'; '0.0.1'], port),  'pulsetap:unsupportedClass'
  'address: non-ASCII',         @() pulsetap(6, "127.0.0.\xc3\xa9", port),  'pulsetap:nonAscii'
  'address: empty text',        @() pulsetap(6, '', port),                  'pulsetap:badArgument'
  'port: missing',              @() pulsetap(6, '127.0.0.1'),               'pulsetap:argumentIndex'
  'port: 2.5',                  @() pulsetap(6, '10.9.9.9', 2.5),           'pulsetap:badArgument'
  'port: NaN',                  @() pulsetap(6, '10.9.9.9', NaN),           'pulsetap:badArgument'
  'port: Inf',                  @() pulsetap(6, '10.9.9.9', Inf),           'pulsetap:badArgument'
  'port: 0',                    @() pulsetap(6, '10.9.9.9', 0),             'pulsetap:badArgument'
  'port: -1',                   @() pulsetap(6, '10.9.9.9', -1),            'pulsetap:badArgument'
  'port: 65536',                @() pulsetap(6, '10.9.9.9', 65536),         'pulsetap:badArgument'
  'port: 1e10',                 @() pulsetap(6, '10.9.9.9', 1e10),          'pulsetap:badArgument'
  'port: char',                 @() pulsetap(6, '10.9.9.9', '13251'),       'pulsetap:badArgument'
  'port: empty',                @() pulsetap(6, '10.9.9.9', []),            'pulsetap:badArgument'
  'port: complex',              @() pulsetap(6, '10.9.9.9', 1 + 1i),        'pulsetap:unsupportedClass'
  'port: cell',                 @() pulsetap(6, '10.9.9.9', {port}),        'pulsetap:unsupportedClass'
  'address: a host name',       @() pulsetap(6, 'localhost', port),         'pulsetap:badArgument'
  'address: 999.1.1.1',         @() pulsetap(6, '999.1.1.1', port),         'pulsetap:badArgument'
  'address: with a port',       @() pulsetap(6, '127.0.0.1:13251', port),   'pulsetap:badArgument'
  'QUIET: text',                @() pulsetap('QUIET', 'x'),                 'pulsetap:badArgument'
  'SET_INTERFACE: no such card', @() pulsetap('SET_INTERFACE', 'enp3s0'),   'pulsetap:badInterface'
}];
% What the messages say: the value quoted, the rule the module enforces, the class given.
check_bad_input_table('pulsetap (messages)', {
  'port: text',     @() pulsetap(6, '10.9.9.9', 'abc'),    'pulsetap:badArgument', ...
      'SET_LISTENING_ADDR''s port must be a whole number from 1 to 65535, but the text "abc" (char or string) was given'
  'port: 65536',    @() pulsetap(6, '10.9.9.9', 65536),    'pulsetap:badArgument', 'from 1 to 65535, got 65536'
  'address: with a port', @() pulsetap(6, '127.0.0.1:13251', port), 'pulsetap:badArgument', ...
      '"127.0.0.1:13251" has a port in it: give the address alone (the port is SET_LISTENING_ADDR''s next input'
  'QUIET: text',    @() pulsetap('QUIET', 'x'),            'pulsetap:badArgument', 'but the text "x" (char or string) was given'
});
% The four requests: wrong classes, missing, empty and too-small arrays.
requests = {2, 'INIT_PRI_UAS', 'double', uas_pri; 3, 'GET_UAS_CIP', 'int16', uas_cip
            4, 'INIT_PRI_WX', 'double', wx_pri; 5, 'GET_WX_CIP', 'int16', wx_cip};
for r = 1:rows(requests)
  [code, name, cls, n] = requests{r, :};
  other = 'int16';
  if strcmp(cls, 'int16')
    other = 'double';
  end
  table = [table; {
    [name ': missing'],        @() pulsetap(code),                           'pulsetap:argumentIndex'
    [name ': char'],           @() pulsetap(code, 'zeros'),                  'pulsetap:badArgument'
    [name ': logical'],        @() pulsetap(code, false(n, 1)),              'pulsetap:badArgument'
    [name ': complex'],        @() pulsetap(code, complex(zeros(n, 1))),     'pulsetap:unsupportedClass'
    [name ': cell'],           @() pulsetap(code, {zeros(n, 1, cls)}),       'pulsetap:unsupportedClass'
    [name ': struct'],         @() pulsetap(code, struct('a', 1)),           'pulsetap:badArgument'
    [name ': other class'],    @() pulsetap(code, zeros(n, 1, other)),       'pulsetap:badArgument'
    [name ': single'],         @() pulsetap(code, zeros(n, 1, 'single')),    'pulsetap:badArgument'
    [name ': empty'],          @() pulsetap(code, zeros(0, 1, cls)),         'pulsetap:arrayTooSmall'
    [name ': one too small'],  @() pulsetap(code, zeros(n - 1, 1, cls)),     'pulsetap:arrayTooSmall'
    [name ': no output'],      @() pulsetap(code, zeros(n, 1, cls)),         'pulsetap:argumentIndex'
  }];
end

before = pulsetap(DEBUG);
failures = {};
for r = 1:rows(table)
  [what, call, id] = table{r, :};
  got = '';
  try
    call();
  catch err
    got = err.identifier;
    if isempty(got)
      got = '(an error without identifier)';
    end
  end
  after = pulsetap(DEBUG);
  if ~strcmp(got, id)
    failures{end + 1} = sprintf('%s: expected %s, got %s', what, id_text(id), id_text(got));
  elseif after.queueLevel ~= before.queueLevel || after.datagramsAccepted ~= before.datagramsAccepted ...
         || after.datagramsReceived ~= before.datagramsReceived
    failures{end + 1} = sprintf('%s: the queue went from %d to %d datagrams', what, before.queueLevel, after.queueLevel);
  end
end
check(isempty(failures), '%d of %d rows failed:\n  %s', numel(failures), rows(table), strjoin(failures, '\n  '));
check_long_command_name('pulsetap');

% Nothing was consumed and the position did not move: the CIP follows the PRI without a gap.
[s, cip] = pulsetap(3, zeros(uas_cip, 1, 'int16'));
check(s == 1, 'GET_UAS_CIP after the table: status %g', s);
expected = zeros(6672, 160, 'int16');
for k = 1:160
  expected(:, k) = streamsim_pri('uas', p + k, 0:6671);
end
check(isequal(cip, expected(:)), 'the CIP goes on exactly where the PRI ended');

% The address and port are as they were: a new start on them receives as usual.
pulsetap(STOP);
pulsetap(START);
status = system(sprintf('%s/streamsim --mode uas --port %d --rate 2000 --count 10 > /dev/null', tools, port));
check(status == 0, 'streamsim failed');
started = tic;
do
  c = pulsetap(DEBUG);
until c.datagramsAccepted >= 10 || toc(started) > 10
check(c.datagramsAccepted == 10 && c.droppedKernel == 0, 'the module receives after the table: %d', c.datagramsAccepted);
pulsetap(STOP);
clear pulsetap;
