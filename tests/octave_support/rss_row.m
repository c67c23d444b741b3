function row = rss_row(check_name, before_kib, after_kib, allowed_kib)
  % row = rss_row('what was checked', before, after, allowed): a resident-memory row (KiB),
  % held when the growth stays within `allowed`. Under a sanitizer's runtime (the sanitizer
  % trees set SANITIZER_RUNTIME) freed memory stays resident in the allocator's quarantine
  % for a long time, so there the row is shown but does not decide; the normal tree decides.
  measured = sprintf('%d -> %d KiB (%+d)', before_kib, after_kib, after_kib - before_kib);
  limit = sprintf('growth <= %d KiB', allowed_kib);
  held = after_kib - before_kib <= allowed_kib;
  if ~held && ~isempty(getenv('SANITIZER_RUNTIME'))
    limit = [limit ', not decided under a sanitizer'];
    held = true;
  end
  row = lifecycle_row(check_name, measured, limit, held);
end
