# Converts every .bmp in the folder that make runs in into a .c of its own,
# under make -j4 too. Copy it there as the Makefile, or include it from the
# Makefile there. BMP2PLANES is the program's full path, by default in
# ~/bin; code.c appears beside it.

# Make reads a value from the command line or the environment as make's own
# text: a $ in a folder's name would run a function or drop a variable, and
# a command-line value is read so again for each recipe's environment. Such
# a value, HOME's too, is taken as it stands, once, before anything reads it.
BMP2PLANES ?= $(value HOME)/bin/bmp2planes
ifneq ($(filter command environment,$(firstword $(origin BMP2PLANES))),)
override BMP2PLANES := $(value BMP2PLANES)
export BMP2PLANES
endif

all: sprites
.PHONY: all sprites bmp2planes-names

# A text quoted for the shell, whatever it holds.
bmp2planes_quote = '$(subst ','\'',$1)'

# The path goes to the shell quoted: a folder's name is not a command.
bmp2planes_is_program = case $1 in (/*) test -f $1 && test -x $1 && echo ok ;; esac
ifneq ($(shell $(call bmp2planes_is_program,$(call bmp2planes_quote,$(BMP2PLANES)))),ok)
$(error $(BMP2PLANES) is not the full path of a program: set BMP2PLANES to the full path of bmp2planes)
endif

# The shell lists the sprites, as make would split a name at a space. Make
# reads a rule's names as more than names where they hold white space or a
# control character, one of ; : % # = |, a wildcard (* ? [), or start with
# -: those sprites are not converted but named, all in one message, with a
# control character shown as ?. Such a name never gives C arrays anyway.
bmp2planes_odd_name = -* | *[[:space:][:cntrl:]\;:%\#=\|\*\?\[]*
bmp2planes_sprites := $(shell for f in *.bmp; do \
  case $$f in ($(bmp2planes_odd_name)) ;; (*) [ ! -f "$$f" ] || printf '%s\n' "$$f" ;; esac; done)
bmp2planes_odd := $(shell for f in *.bmp; do \
  case $$f in ($(bmp2planes_odd_name)) [ ! -f "$$f" ] || printf " '%s'" "$$f" ;; esac; done | tr '[:cntrl:]' '?')
bmp2planes_odd_message = make cannot take these sprites by their names:$(bmp2planes_odd). Rename \
  them with only letters, digits and _ (the arrays are named after the file), then run make again.

# One message names those sprites, every other one is still converted, and make fails.
sprites: $(bmp2planes_sprites:.bmp=.c) $(if $(bmp2planes_odd),bmp2planes-names)
	$(if $(bmp2planes_odd),@exit 1)
bmp2planes-names:
	@printf '%s\n' $(call bmp2planes_quote,$(bmp2planes_odd_message)) >&2

# One conversion at a time, even under make -j: they share that code.c.
%.c: %.bmp
	@flock $(call bmp2planes_quote,$(BMP2PLANES).lock) sh -c '"$$0" "$$1" </dev/null || { echo " ($$1)"; exit 1; }; mv -- "$${0%/*}/code.c" "$$2"' $(call bmp2planes_quote,$(BMP2PLANES)) $(call bmp2planes_quote,$<) $(call bmp2planes_quote,$@)
