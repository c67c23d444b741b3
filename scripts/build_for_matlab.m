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
%   MATLAB_COMMON/Util/navwatch.sources) with the standard, flags and definitions of
%   cmake/module.options: the same lists the CMake targets and the tests use
%   (module_build_options reads them).
if nargin < 1
  outdir = fullfile(pwd, 'build', 'matlab');
end
libraries = {'-lboost_system', '-lboost_date_time', '-lpthread'};
for m = module_build_options(pwd)
  options = {['CXXFLAGS=$CXXFLAGS -std=c++' m.std sprintf(' %s', m.flags{:})]};
  options = [options, cellfun(@(d) ['-I' fullfile(pwd, d)], m.includes, 'UniformOutput', false)];
  options = [options, cellfun(@(d) ['-D' d], m.defines, 'UniformOutput', false), libraries];
  files = cellfun(@(f) fullfile(pwd, f), m.sources, 'UniformOutput', false);
  build_one(fullfile(outdir, m.folder), m.name, files, options);
end
end

function build_one(outdir, name, files, options)
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
fprintf('building %s into %s\n', name, outdir);
mex(options{:}, '-outdir', outdir, '-output', name, files{:});
end
