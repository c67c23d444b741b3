function msg = expect_error(fn, id)
  % expect_error(@() call, 'module:reason') fails unless the call raises an error whose
  % identifier is id (any error when id is empty); returns the error's message.
  try
    fn();
  catch err
    if ~isempty(id) && ~strcmp(err.identifier, id)
      error('test:wrongError', 'expected error %s, got %s: %s', id, err.identifier, err.message);
    end
    msg = err.message;
    return;
  end
  error('test:noError', 'expected error %s, but the call succeeded', id);
end
