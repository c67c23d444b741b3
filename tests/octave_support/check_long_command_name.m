function check_long_command_name(module)
  % check_long_command_name('module'): a command name of a million characters is an unknown
  % command whose message quotes only its first characters and says its length, so the
  % message keeps its useful end, the list of the module's command names, whole.
  msg = expect_error(@() feval(module, repmat('A', 1, 1048576)), [module ':unknownCommand']);
  check(numel(msg) < 1000, '%s: a 1 MB name gives a message of %d characters', module, numel(msg));
  check(~isempty(strfind(msg, sprintf('"%s..." (1048576 characters)', repmat('A', 1, 40)))), ...
        '%s: the name is not quoted in part with its length: %s', module, msg);
  check(~isempty(regexp(msg, 'the commands are STOP, START, .*\(any case\), or their codes as numbers$', 'once')), ...
        '%s: the list of names does not follow whole: %s', module, msg);
end
