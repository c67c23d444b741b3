function result = live_view(nCips, varargin)
% LIVE_VIEW  Watch the radar live: a range-Doppler image and a range profile per UAS CIP.
%
%   live_view()                  until a key is pressed (or the figure is closed)
%   live_view(nCips)             nCips CIPs, or until a key
%   live_view(nCips, name, value, ...)  options:
%     'address'     listen on another address first, e.g. "127.0.0.1" (default: the
%                   radar's group 224.0.0.10)
%     'visible'     false draws into a figure that is never shown (headless; default:
%                   shown when there is a display)
%     'frameFile'   write the last frame to this PNG file (900 by 800 pixels) at the end
%     'framePeriod' least seconds between two frames (default 0.2): CIPs that come in
%                   between are taken and counted but not drawn, so a radar faster than
%                   the screen never builds up a backlog in the module's queue
%
% Needs the packet build of pulsetap on the path, e.g. addpath('build/mex/packet'), and a
% radar sending (by hand: scripts/try.sh --radar, which runs radarsim --echoes). The
% title shows the CIP count, the CIP rate, the frames drawn, and the module's loss
% counters (s = pulsetap('DEBUG')): packets missing from the sequence numbers and datagrams
% dropped by the kernel, by length or by a full queue, all since START.
% A key stops it: in Octave any key in the terminal (kbhit), in MATLAB a key in the figure
% window; closing the figure stops it as well.
%
% result.cips      CIPs taken;  result.frames  frames drawn;  result.timeouts  give-ups
% result.seconds   time spent;  result.cipRate  CIPs per second
% result.counters  the module's counters at the end;  result.map  the last frame's map
% result.title     the last frame's title lines;  result.frameFile  the PNG written ('' if none)

if nargin < 1 || isempty(nCips), nCips = Inf; end
options = struct('address', '', 'visible', [], 'frameFile', '', 'framePeriod', 0.2);
for k = 1:2:numel(varargin)
  options.(varargin{k}) = varargin{k + 1};
end
if isempty(options.visible)
  options.visible = ~exist('OCTAVE_VERSION', 'builtin') || ~isempty(getenv('DISPLAY'));
end

PRI_SAMPLES = 6928; PRIS_PER_CIP = 160;

pri = zeros(PRI_SAMPLES, 1);
cip = zeros(PRI_SAMPLES, PRIS_PER_CIP, 'int16');
result = struct('cips', 0, 'frames', 0, 'timeouts', 0, 'seconds', 0, 'cipRate', 0, ...
                'counters', [], 'map', [], 'title', {{}}, 'frameFile', '');
if ~isempty(options.address)
  pulsetap('SET_LISTENING_ADDR', options.address);
end

h = [];
stopKey = false;
pulsetap('START');
try
  [status, pri] = pulsetap('INIT_PRI_UAS', pri);
  if status ~= 1
    error('live_view:noPackets', 'no radar packets arrived within 5 s: is the radar (radarsim) sending?');
  end
  started = tic;
  lastFrame = -Inf;
  while result.cips < nCips && ~stopKey
    [status, cip, yaw, el, lat, lon] = pulsetap('GET_UAS_CIP', cip);
    if status ~= 1
      result.timeouts = result.timeouts + 1;
      fprintf('live_view: no packets for 5 s; still waiting (a key stops)\n');
    else
      result.cips = result.cips + 1;
    end
    elapsed = toc(started);
    lastCip = result.cips >= nCips;
    if status == 1 && (elapsed - lastFrame >= options.framePeriod || lastCip)
      lastFrame = elapsed;
      counters = pulsetap('DEBUG');
      result.map = range_doppler_map(cip);
      result.title = frame_title(result, counters, elapsed, yaw, el);
      h = draw_range_doppler(result.map, h, result.title, options.visible);
      if result.frames == 0 && ~exist('OCTAVE_VERSION', 'builtin')
        set(h.figure, 'KeyPressFcn', @(f, ~) setappdata(f, 'stopKey', true));
      end
      result.frames = result.frames + 1;
      drawnow;
    end
    stopKey = key_pressed(h);
  end
  result.seconds = toc(started);
  result.counters = pulsetap('DEBUG');
catch err
  pulsetap('STOP');
  rethrow(err);
end
pulsetap('STOP');
result.cipRate = result.cips / max(result.seconds, 1e-6);
fprintf('live view: %d CIPs in %.1f s (%.1f CIPs/s), %d frames drawn, %d time-outs\n', ...
        result.cips, result.seconds, result.cipRate, result.frames, result.timeouts);
if ~isempty(options.frameFile) && ~isempty(h) && ishandle(h.figure)
  save_figure_png(h.figure, options.frameFile);
  result.frameFile = options.frameFile;
  fprintf('last frame: %s\n', options.frameFile);
end
if ~isempty(h) && ishandle(h.figure) && ~options.visible
  close(h.figure);
end
end

% ---------------------------------------------------------------------------------------
function lines = frame_title(result, counters, seconds, yaw, el)
missing = field_or_zero(counters, 'packetsMissing');
dropped = field_or_zero(counters, 'droppedKernel') + field_or_zero(counters, 'droppedLength') + ...
          field_or_zero(counters, 'droppedQueueFull');
lines = {sprintf('live UAS range-Doppler: CIP %d, %.1f CIPs/s, %d frames drawn, %.1f s behind live', ...
                 result.cips, result.cips / max(seconds, 1e-6), result.frames + 1, ...
                 field_or_zero(counters, 'secondsBehind')), ...
         sprintf('losses since START: %d packets missing, %d datagrams dropped; queue %d packets; yaw %.1f, el %.2f', ...
                 missing, dropped, field_or_zero(counters, 'queueLevel'), yaw, el)};
end

function value = field_or_zero(s, name)
value = 0;
if isstruct(s) && isfield(s, name), value = double(s.(name)); end
end

function stop = key_pressed(h)
% Octave: a key in the terminal (kbhit(1) returns at once, '' when none). MATLAB: the
% figure's KeyPressFcn. A closed figure stops the view too.
stop = false;
if exist('OCTAVE_VERSION', 'builtin')
  stop = ~isempty(kbhit(1));
elseif ~isempty(h) && ishandle(h.figure)
  stop = isappdata(h.figure, 'stopKey');
end
if ~isempty(h) && ~ishandle(h.figure)
  stop = true;
end
end
