function first = call_with_outputs(n, fn, varargin)
  % first = call_with_outputs(n, fn, args...): calls fn(args...) asking for n outputs, as
  % `[a, b, ...] = fn(args...)` does, and returns the first (a request's status).
  out = cell(1, n);
  [out{:}] = fn(varargin{:});
  first = out{1};
end
