% scripts/build_for_matlab.m compiles each module from the sources and with the standard,
% flags and definitions CMake compiles it with (build/module_options/<key>.txt, written from
% the CMake targets). MATLAB's mex is stood in for by a function that records its arguments,
% so the script runs whole in Octave without MATLAB.
repo = getenv('REPO_DIR');
build = getenv('BUILD_DIR');
stub = tempname();
mkdir(stub);
fid = fopen(fullfile(stub, 'mex.m'), 'w');
fprintf(fid, 'function mex(varargin)\n  global mex_calls\n  mex_calls{end + 1} = varargin;\nend\n');
fclose(fid);
out = tempname();
global mex_calls
mex_calls = {};
addpath(stub);
addpath(fullfile(repo, 'scripts'));
here = cd(repo);
unwind_protect
  build_for_matlab(out);
unwind_protect_cleanup
  cd(here);
  rmpath(stub);
  confirm_recursive_rmdir(false, 'local');
  rmdir(stub, 's');
  if exist(out, 'dir')
    rmdir(out, 's');
  end
end_unwind_protect

keys = {'packet', 'stream', 'navwatch'};
check(numel(mex_calls) == numel(keys), 'build_for_matlab called mex %d times', numel(mex_calls));
for k = 1:numel(keys)
  args = mex_calls{k};
  % What CMake builds the module with: "std N", "flag F", "define D", "source S" lines.
  text = strsplit(fileread(fullfile(build, 'module_options', [keys{k} '.txt'])), "\n");
  cmake = struct('std', {{}}, 'flag', {{}}, 'define', {{}}, 'source', {{}});
  for line = text
    parts = regexp(line{1}, '^(std|flag|define|source) (.+)$', 'tokens', 'once');
    if ~isempty(parts)
      cmake.(parts{1}){end + 1} = parts{2};
    end
  end
  % No part of what the module's code is: the definitions Boost's CMake package puts on its
  % imported targets for the automatic linking of Windows compilers (no effect with GCC or
  % Clang, so mex needs none of them). The test runs in the plain tree only (packaging.cmake).
  cmake.define = unique(cmake.define);
  boost_linking = ~cellfun(@isempty, regexp(cmake.define, '^BOOST_(ALL_NO_LIB|\w+_DYN_LINK)$'));
  cmake.define = cmake.define(~boost_linking);

  defines = regexprep(args(strncmp(args, '-D', 2)), '^-D', '');
  check(isequal(sort(defines), sort(cmake.define)), '%s: mex gets -D %s where CMake has %s', keys{k}, ...
        strjoin(defines, ' '), strjoin(cmake.define, ' '));
  flags = args{strncmp(args, 'CXXFLAGS=', 9)};
  check(~isempty(strfind(flags, ['-std=c++' cmake.std{1}])), '%s: %s lacks C++%s', keys{k}, flags, cmake.std{1});
  for f = cmake.flag(ismember(cmake.flag, {'-Wall', '-Wextra'}))
    check(~isempty(strfind(flags, f{1})), '%s: %s lacks %s', keys{k}, flags, f{1});
  end
  words = strsplit(flags, ' ');
  for f = words(strncmp(words, '-', 1))
    check(any(strcmp(f{1}, [cmake.flag, {['-std=c++' cmake.std{1}]}])), '%s: mex gets %s, CMake does not', ...
          keys{k}, f{1});
  end
  sources = args(~cellfun(@isempty, regexp(args, '\.cpp$')));
  expected = cellfun(@(s) fullfile(repo, s), cmake.source, 'UniformOutput', false);
  check(isequal(sources, expected), '%s: mex builds %s, CMake %s', keys{k}, strjoin(sources, ' '), ...
        strjoin(expected, ' '));
end
