function rows = command_code_rows(module, unknown)
  % rows = command_code_rows('module', unknown): the rows for check_bad_input_table of what a
  % careless script passes as the command code or name, the same for every module: never a
  % command, least of all STOP (0). `unknown` holds codes the module ignores; the first one
  % must fit an int8. Each module adds its own rows (its commands' inputs) beside these.
  call = @(varargin) @() feval(module, varargin{:});
  id = @(reason) [module ':' reason];
  rows = {
    'no input at all',                call(),                          id('noCommand')
    'a code as text is no name',      call('1'),                       id('unknownCommand')
    'a word that names no command',   call('begin'),                   id('unknownCommand')
    'a name with a space after it',   call('START '),                  id('unknownCommand')
    'empty text',                     call(''),                        id('unknownCommand')
    'non-ASCII text',                 call('é'),                       id('unknownCommand')
    'logical true',                   call(true),                      id('badArgument')
    'logical false (not STOP)',       call(false),                     id('badArgument')
    'complex',                        call(1 + 2i),                    id('unsupportedClass')
    'cell',                           call({0}),                       id('unsupportedClass')
    'struct',                         call(struct('code', 0)),         id('badArgument')
    'function handle',                call(@sin),                      id('unsupportedClass')
    'sparse',                         call(sparse(0)),                 id('unsupportedClass')
    'empty double',                   call([]),                        id('badArgument')
    'empty int32',                    call(zeros(0, 1, 'int32')),      id('badArgument')
    'NaN (not STOP)',                 call(NaN),                       id('badArgument')
    'single NaN',                     call(single(NaN)),               id('badArgument')
    'Inf',                            call(Inf),                       id('badArgument')
    '-Inf',                           call(-Inf),                      id('badArgument')
    '2.5',                            call(2.5),                       id('badArgument')
    '0.4 (not STOP)',                 call(0.4),                       id('badArgument')
    '1e10',                           call(1e10),                      id('badArgument')
    '-1e10',                          call(-1e10),                     id('badArgument')
    'int64 beyond int32',             call(int64(2)^40),               id('badArgument')
    'uint64 beyond int32',            call(uint64(2)^32),              id('badArgument')
    'largest int32',                  call(2147483647),                ''
    'smallest int32',                 call(-2147483648),               ''
  };
  for k = 1:numel(unknown)
    rows(end + 1, :) = {sprintf('unknown code %d', unknown(k)), call(unknown(k)), ''}; %#ok<AGROW>
  end
  rows(end + 1, :) = {sprintf('unknown code int8(%d)', unknown(1)), call(int8(unknown(1))), ''};
  rows(end + 1, :) = {sprintf('array [%d 0]: element 0 counts', unknown(1)), call([unknown(1) 0]), ''};
end
