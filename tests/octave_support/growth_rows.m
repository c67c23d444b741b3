function rows = growth_rows(before, after, allowed)
  % rows = growth_rows(before, after, allowed): rows comparing two proc_snapshot results.
  % allowed.fds and allowed.threads are the growth tolerated (0: a module that releases
  % what it takes leaves exactly as many behind), allowed.rss_kib the resident-memory
  % growth tolerated as noise of Octave's own heap.
  fds = sprintf('%d -> %d', before.fds, after.fds);
  added = setdiff(after.fd_targets, before.fd_targets);
  if ~isempty(added)
    fds = [fds ', new: ' strjoin(added, ' ')];
  end
  rows = [lifecycle_row('open file descriptors', fds, ...
                        sprintf('growth <= %d', allowed.fds), after.fds - before.fds <= allowed.fds), ...
          lifecycle_row('threads', sprintf('%d -> %d', before.threads, after.threads), ...
                        sprintf('growth <= %d', allowed.threads), after.threads - before.threads <= allowed.threads), ...
          rss_row('resident memory (VmRSS)', before.rss_kib, after.rss_kib, allowed.rss_kib)];
end
