function build_for_matlab(outdir)
% BUILD_FOR_MATLAB  Builds the three modules as C++ MEX files with MATLAB's own mex command.
%   Run from the repository root in MATLAB R2020a or later, with a C++17 compiler set up
%   (mex -setup C++) and Boost and readerwriterqueue installed (Debian: libboost-dev,
%   libboost-thread-dev, libboost-date-time-dev, libreaderwriterqueue-dev).
%   build_for_matlab            % into build/matlab/{packet,stream}/pulsetap.mexa64, build/matlab/navwatch.mexa64
%   build_for_matlab(outdir)    % into outdir instead
%   MathWorks' own mex.hpp, mexAdapter.hpp and MatlabDataArray.hpp are used; our host
%   layer (matlabhost/include) is deliberately not on the include path.
if nargin < 1
  outdir = fullfile(pwd, 'build', 'matlab');
end
common = {'CXXFLAGS=$CXXFLAGS -std=c++17 -Wall -Wextra', ['-I' fullfile(pwd, 'src')], ...
          '-lboost_thread', '-lboost_system', '-lboost_chrono', '-lboost_atomic', '-lboost_date_time', '-lpthread'};

build_one(fullfile(outdir, 'packet'), 'pulsetap', ...
          sources({'src/korv_mex/*.cpp'}), [common, {'-DSYNCUDP_PROFILE_PACKET'}]);
build_one(fullfile(outdir, 'stream'), 'pulsetap', ...
          sources({'MATLAB_COMMON/Util/pulsetap*.cpp', 'MATLAB_COMMON/Util/FormatTime.cpp', ...
                   'MATLAB_COMMON/Util/DataFileName.cpp'}), ...
          [common, {'-DSYNCUDP_PROFILE_STREAM', ['-I' fullfile(pwd, 'MATLAB_COMMON', 'Util')]}]);
build_one(outdir, 'navwatch', sources({'MATLAB_COMMON/Util/navwatch*.cpp', 'MATLAB_COMMON/Util/ImuRecordOutput.cpp'}), ...
          [common, {'-DSYNCUDP_PROFILE_NAVWATCH', ['-I' fullfile(pwd, 'MATLAB_COMMON', 'Util')]}]);
end

function files = sources(patterns)
files = {};
for k = 1:numel(patterns)
  found = dir(fullfile(pwd, patterns{k}));
  for f = 1:numel(found)
    files{end + 1} = fullfile(found(f).folder, found(f).name); %#ok<AGROW>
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
