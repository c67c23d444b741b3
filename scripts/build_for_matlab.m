function build_for_matlab(outdir)
% BUILD_FOR_MATLAB  Builds the three modules as C++ MEX files with MATLAB's own mex command.
%   Run from the repository root in MATLAB R2020a or later, with a C++17 compiler set up
%   (mex -setup C++) and Boost and readerwriterqueue installed (Debian: libboost-dev,
%   libboost-system-dev, libboost-date-time-dev, libreaderwriterqueue-dev).
%   build_for_matlab            % into build/matlab/{packet,stream}/pulsetap.mexa64, build/matlab/navwatch.mexa64
%   build_for_matlab(outdir)    % into outdir instead
%   MathWorks' own mex.hpp, mexAdapter.hpp and MatlabDataArray.hpp are used; our host
%   layer (matlabhost/include) is deliberately not on the include path. Each module is built
%   from its source list (src/korv_mex/pulsetap.sources, MATLAB_COMMON/Util/pulsetap.sources,
%   MATLAB_COMMON/Util/navwatch.sources), the same lists the CMake targets and the tests use.
if nargin < 1
  outdir = fullfile(pwd, 'build', 'matlab');
end
common = {'CXXFLAGS=$CXXFLAGS -std=c++17 -Wall -Wextra', ['-I' fullfile(pwd, 'src')], ...
          '-DBOOST_ASIO_NO_DEPRECATED', '-lboost_system', '-lboost_date_time', '-lpthread'};
util = ['-I' fullfile(pwd, 'MATLAB_COMMON', 'Util')];

build_one(fullfile(outdir, 'packet'), 'pulsetap', sources('src/korv_mex/pulsetap.sources'), ...
          [common, {'-DSYNCUDP_PROFILE_PACKET'}]);
build_one(fullfile(outdir, 'stream'), 'pulsetap', sources('MATLAB_COMMON/Util/pulsetap.sources'), ...
          [common, {'-DSYNCUDP_PROFILE_STREAM', util}]);
build_one(outdir, 'navwatch', sources('MATLAB_COMMON/Util/navwatch.sources'), ...
          [common, {'-DSYNCUDP_PROFILE_NAVWATCH', util}]);
end

function files = sources(list)
% The paths a source list names (one a line, '#' starts a comment), from the repository root.
files = {};
lines = strsplit(fileread(fullfile(pwd, list)), {'\r\n', '\n'});
for k = 1:numel(lines)
  line = strtrim(regexprep(lines{k}, '#.*$', ''));
  if ~isempty(line)
    files{end + 1} = fullfile(pwd, line); %#ok<AGROW>
  end
end
end

function build_one(outdir, name, files, options)
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
fprintf('building %s into %s\n', name, outdir);
mex(options{:}, '-outdir', outdir, '-output', name, files{:});
end
