function check(condition, varargin)
  % check(condition, format, ...) raises a test failure with the message when condition is false.
  if ~all(condition(:))
    if isempty(varargin)
      error('test:failed', 'check failed');
    end
    error('test:failed', varargin{:});
  end
end
